// Rows of Schedules as the program stores them, for the schedule benchmarks: tasks that run a program,
// every fifth one once and the others recurring by the day, the week, the month and the hour, their
// dates given by the benchmark (the load benchmark's fixed ones, the cold start's around today).
#pragma once
#include "engine/DaySerial.h"
#include "localdb/localdb.h"

#include <cstdint>
#include <functional>
#include <string>

struct TaskDates {
    taskhost::engine::DaySerial regDate = 0, runAtTime = 0, lastRunTime = 0, nextExecTime = 0, recurStartDate = 0;
};

// Adds tasks 1 to count, all running `program`, in one transaction.
inline void StoreTasks(localdb::Recordset& rs, int count, const std::string& program, const std::string& descPrefix,
                       const std::function<TaskDates(int)>& datesOf) {
    localdb::Workspace0().BeginTrans();
    for (int i = 1; i <= count; ++i) {
        const TaskDates d = datesOf(i);
        rs.AddNew();
        rs.Set("TaskType", int16_t{16});
        rs.Set("Id", static_cast<int64_t>(i));
        rs.Set("Status", int16_t{1});
        rs.Set("Name", program);
        rs.Set("Desc", descPrefix + std::to_string(i));
        rs.Set("ExecOn", int16_t{5});
        const int kind = i % 5;
        rs.Set("Typ", int16_t(kind == 0 ? 7 : 8));
        rs.Set("RegDate", d.regDate);
        rs.Set("RunAt", int16_t{2});
        rs.Set("RunAtTime", d.runAtTime);
        rs.Set("LastRunTime", d.lastRunTime);
        rs.Set("NextExecTime", d.nextExecTime);
        if (kind != 0) {
            const int16_t unit = kind == 1 ? 0 : kind == 2 ? 1 : kind == 3 ? 2 : 9;
            rs.Set("RecurFreqTyp", unit);
            rs.Set("FreqCyc", int16_t(1 + i % 3));
            rs.Set("RecurWeeklyDayOfWkMask", int64_t{2 | 16 | 64});
            rs.Set("RecurMnthlyTyp", int16_t(i % 2 ? 3 : 4));
            rs.Set("RecurMnthlyDayCardnl", int16_t(1 + i % 31));
            rs.Set("RecurMnthlyDayOrdnl", int16_t(i % 5));
            rs.Set("RecurMnthlyDayOfWk", int16_t(i % 8));
            rs.Set("RecurStartDate", d.recurStartDate);
            rs.Set("RecurEnd", int16_t{0});
        }
        rs.Set("DbUsrId", "");
        rs.Set("DbUsrPw", "");
        rs.Set("CatLogUsrCls", "");
        rs.Set("CatLogUsrPw", "");
        rs.Update();
    }
    localdb::Workspace0().CommitTrans();
}
