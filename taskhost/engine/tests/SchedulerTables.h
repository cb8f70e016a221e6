// The three tables of the scheduler database that the schedule engine reads and writes, made the way a
// new database file has them, for the tests and the benchmark (which run without the program's start-up).
#pragma once
#include "localdb/localdb.h"

namespace taskhost::engine::fakes {

inline void createSchedulerTables(localdb::Database& db) {
    using localdb::FieldType;
    auto text = [](localdb::TableDef& t, const char* name, int size, bool empty) {
        t.CreateField(name, FieldType::Text, size).allowZeroLength = empty;
    };
    localdb::TableDef s;
    s.name = "Schedules";
    s.CreateField("TaskType", FieldType::Integer);
    s.CreateField("Id", FieldType::Long);
    s.CreateField("Status", FieldType::Integer);
    text(s, "Name", 255, false);
    text(s, "Desc", 64, true);
    for (const char* f : {"ExecOn", "Typ"}) s.CreateField(f, FieldType::Integer);
    for (const char* f : {"RegDate", "NextExecTime", "LastRunTime"}) s.CreateField(f, FieldType::DateTime);
    s.CreateField("RunAt", FieldType::Integer);
    s.CreateField("RunAtTime", FieldType::DateTime);
    for (const char* f : {"RecurFreqTyp", "FreqCyc", "RecurMnthlyTyp", "RecurMnthlyDayCardnl", "RecurMnthlyDayOrdnl",
                          "RecurMnthlyDayOfWk", "RecurWeeklyDayOfWkMask"})
        s.CreateField(f, FieldType::Integer);
    s.CreateField("RecurStartDate", FieldType::DateTime);
    s.CreateField("RecurEnd", FieldType::Integer);
    s.CreateField("RecurEndDate", FieldType::DateTime);
    text(s, "DbUsrId", 31, true);
    text(s, "DbUsrPw", 124, true);
    text(s, "CatLogUsrCls", 31, true);
    text(s, "CatLogUsrPw", 124, true);
    s.CreateField("RsltsPrt", FieldType::Integer);
    s.CreateField("RsltsPrtNoCopies", FieldType::Integer);
    text(s, "RsltsPrtrName", 255, true);
    s.CreateField("RsltsCrSnpShot", FieldType::Integer);
    text(s, "RsltsCrSnpShotFlName", 255, true);
    text(s, "RsltsExprt", 3, true);
    text(s, "RsltsExprtFlName", 255, true);
    s.CreateField("RmtBtchId", FieldType::Long);
    s.CreateField("RemoteExecutable", FieldType::Integer);
    text(s, "DatabaseCode", 2, true);
    s.CreateField("RsltsCmd", FieldType::Integer);
    text(s, "RsltsCmdFName", 255, true);
    s.CreateField("RsltsHtml", FieldType::Integer);
    text(s, "HtmlPrefix", 255, true);
    text(s, "HtmlDir", 255, true);
    s.CreateField("HtmlToc", FieldType::Integer);
    text(s, "DMSVer", 10, true);
    auto& idx = s.CreateIndex("Id_X", "Id");
    idx.required = true;
    idx.unique = true;
    db.AppendTableDef(s);

    localdb::TableDef b;
    b.name = "SchdlBDO";
    b.CreateField("Id", FieldType::Long);
    b.CreateField("SegNum", FieldType::Integer);
    b.CreateField("SegSz", FieldType::Integer);
    b.CreateField("Seg", FieldType::LongBinary);
    db.AppendTableDef(b);

    localdb::TableDef r;
    r.name = "RmtSchdl";
    r.CreateField("Status", FieldType::Integer);
    r.CreateField("LclId", FieldType::Long);
    r.CreateField("BatchId", FieldType::Long);
    r.CreateField("SrvTyp", FieldType::YesNo);
    text(r, "UserLogon", 32, false);
    text(r, "FileName", 255, false);
    for (const char* f : {"RemoteExecutable", "TransactionType", "IsolationLevel"}) r.CreateField(f, FieldType::Integer);
    text(r, "DataBaseUserId", 31, false);
    text(r, "DatabasePassword", 124, false);
    text(r, "UserProfile", 31, false);
    text(r, "UserProfilePassword", 124, false);
    text(r, "DatabaseCode", 2, false);
    text(r, "DataBaseLogicalName", 31, false);
    text(r, "ConnectString", 255, false);
    for (const char* f : {"NumberOfRowsLimit", "TextBlobSizeLimit", "ExecutionTimeLimit"})
        r.CreateField(f, FieldType::Long);
    r.CreateField("MSets", FieldType::YesNo);
    auto& lcl = r.CreateIndex("LclId_X", "LclId");
    lcl.primary = true;
    lcl.required = true;
    db.AppendTableDef(r);
}

} // namespace taskhost::engine::fakes
