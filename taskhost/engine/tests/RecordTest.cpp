// The schedule record's rules: the change gate, the file and place of execution, editing, status texts,
// the write rules of the time table, the result options, the credentials and the whole-task validation.
#include "EngineFixture.h"

#include <fstream>

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

// The subclass adds nothing of its own; it gives these tests the suite name Record, while newTask,
// raised, file, dir and svc come from EngineTest. googletest constructs a new fixture object for
// each test.
class Record : public EngineTest {};

TEST_F(Record, NameKeepsTextAndTakesTypeFromExtension) {
    const std::string path = file("Sales Report.rpt");
    auto s = engine->Schedules().Create();
    // The path holds a blank, so the quotes mark where the program ends and "/batch" begins. The
    // type must come from ".rpt" inside the quotes, while Name() gives back the whole text, quotes
    // and argument included.
    const std::string quoted = "\"" + path + "\" /batch";
    s->setName(quoted);
    EXPECT_EQ(s->Name(), quoted);
    EXPECT_EQ(s->TaskType(), kTaskReportWriter);
    EXPECT_EQ(s->AssociatedServer(), "TestWriter.Application");

    // A file that is not there is named with the reason; a command line with blanks whose program is not
    // in quotes also says how one is written.
    const std::string missing = (dir / "files" / "missing.rpt").string();
    // In the second case /bin/sh may well exist, but without quotes the whole text "/bin/sh -c
    // true" is taken as one file name, hence the added hint. The third case exists but is a
    // folder, which has its own reason.
    const std::pair<std::string, std::string> refused[] = {
        {missing, "Message 2641\r\r" + missing + "\r\rno such file"},
        {"/bin/sh -c true", "Message 2641\r\r/bin/sh -c true\r\rno such file\r\rMessage 2022"},
        {dir.string(), "Message 2641\r\r" + dir.string() + "\r\rnot a file"},
    };
    // A try block stands here instead of raised(), which yields only the number, because the
    // description with its reason is compared too. ADD_FAILURE catches a name that raises nothing.
    for (const auto& [name, text] : refused) {
        try {
            s->setName(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.messageNumber(), 2641);
            EXPECT_EQ(e.description(), text);
        }
    }
    // A refused name leaves the earlier one in place. A name of blanks alone counts as no name and
    // raises 2640, not the 2641 of a file that can't be found.
    EXPECT_EQ(s->Name(), quoted);
    EXPECT_EQ(raised([&] { s->setName("   "); }), 2640);
    // A name the file system rejects is an error of the search, not a missing file; a name longer than the
    // row keeps is refused before any search.
    EXPECT_EQ(raised([&] { s->setName(std::string("nul\0name.rpt", 12)); }), 2641);
    // No file of this name was made either, so getting 2646 instead of 2641 shows that the length
    // is checked first.
    EXPECT_EQ(raised([&] { s->setName(std::string(256, 'a')); }), 2646);
    EXPECT_EQ(s->Name(), quoted);
}

TEST_F(Record, StoredTaskRefusesChangesUntilOpenedForEditing) {
    auto s = newTask("nightly.sh");
    // setExist(true) makes the record count as stored, which closes the change gate without saving
    // anything to the database here.
    s->setExist(true);
    // The writes are kept as functions so that raised() can run them one by one and the label can
    // name the setter that let a change through.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"Desc", [&] { s->setDesc("x"); }},
        {"RunAtTime", [&] { s->setRunAtTime(makeSerial(2030, 1, 1)); }},
        {"Status", [&] { s->setStatus(3); }},
        {"DbUsrId", [&] { s->setDbUsrId("scott"); }},
        {"RsltsPrt", [&] { s->setRsltsPrt(0); }},
        {"DatabaseCode", [&] { s->setDatabaseCode("PG"); }},
    };
    for (const auto& [what, write] : writes) EXPECT_EQ(raised(write), 2651) << what;
    // The place of execution does not answer with the gate's 2651 but with 2648, the number setTyp
    // also gives when a stored task would change between recurring and once-only.
    EXPECT_EQ(raised([&] { s->setExecon(kExecLocal); }), 2648);

    // Editing needs a next run: with NextExecTime 0, setEdit(true) raises 2609. The stored flag is
    // off here, so the refusal comes from the missing run and not from the gate.
    s->setExist(false);
    s->setNextExecTime(0);
    EXPECT_EQ(raised([&] { s->setEdit(true); }), 2609);
    s->setNextExecTime(makeSerial(2030, 1, 1));
    s->setExist(true);
    s->setEdit(true);
    // The call before this one opened the task, so a second opening raises 2610; editing does not
    // nest.
    EXPECT_EQ(raised([&] { s->setEdit(true); }), 2610);
    // With editing open the same setter that raised 2651 now works, and only the length rule
    // remains: 64 characters fit, 65 do not.
    EXPECT_EQ(raised([&] { s->setDesc(std::string(64, 'd')); }), 0);
    EXPECT_EQ(raised([&] { s->setDesc(std::string(65, 'd')); }), 2646);
    EXPECT_EQ(raised([&] { s->setName(file("other.sh")); }), 2651); // the file never changes once stored
    s->setEdit(false);
}

TEST_F(Record, PlaceOfExecution) {
    auto shell = newTask("run.sh");
    // A shell script can't be sent to the server, whereas the report below can; the task type
    // taken from the extension decides.
    EXPECT_EQ(raised([&] { shell->setExecon(kExecServer); }), 2655);
    auto report = newTask("q.rpt");
    EXPECT_EQ(raised([&] { report->setExecon(3); }), 2646); // only this computer or the server
    // Choosing the server gives the record its RmtSchedule object, and going back to local drops
    // it, so a pointer taken from RmtSchedule() must not be relied on after setExecon.
    report->setExecon(kExecServer);
    ASSERT_NE(report->RmtSchedule(), nullptr);
    EXPECT_EQ(raised([&] { (void)report->Hold(); }), 2647);
    report->setExecon(kExecLocal);
    EXPECT_EQ(report->RmtSchedule(), nullptr);
    // The same report was accepted for the server a moment ago. Its refusal now shows that the
    // option is consulted at each setExecon, not fixed when the record is made.
    svc.opts.IgnoreServerTasks = true;
    EXPECT_EQ(raised([&] { report->setExecon(kExecServer); }), 2655);
}

TEST_F(Record, StatusTextAndBookmarkKey) {
    auto s = newTask("a.sh");
    // A next run must be set before the loop, because without one the status text would be "Will
    // not run" whatever the status.
    s->setNextExecTime(makeSerial(2030, 1, 1));
    // The statuses combine bits: 0x201 is 0x1 with 0x200 added and only gains a note in brackets,
    // while 0x205 also carries 0x4 and gets a text of its own without "Active".
    const std::vector<std::pair<int16_t, std::string>> texts = {
        {0x1, "Active"}, {0x2, "On hold"}, {0x201, "Active (registering)"}, {0x401, "Active (blocked)"},
        {0x205, "failed server registration"}};
    for (const auto& [status, text] : texts) {
        s->setStatus(status);
        EXPECT_EQ(s->GetStatusDesc(), text) << status;
    }
    // The status is still 0x205 from the last round, yet the text changes: a missing next run
    // takes precedence over the status.
    s->setNextExecTime(0);
    EXPECT_EQ(s->GetStatusDesc(), "Will not run");
    // The key writes each byte as three digits with leading zeros, so the bytes 1, 0, 0, 0 become
    // 001 000 000 000 and keys of equal byte length have equal text length.
    s->setBookmark({1, 0, 0, 0});
    EXPECT_EQ(s->Bookmark(), "001000000000");

    // A bookmark kept inside the record and one too long for it: each copies and compares by its bytes,
    // and one moved away is left empty, never naming bytes it no longer holds.
    for (const localdb::Bytes& bytes : {localdb::Bytes{1, 2, 3, 4}, localdb::Bytes(12, 7)}) {
        RowMark mark(bytes), copy(mark);
        EXPECT_TRUE(copy == mark);
        EXPECT_EQ(copy.bytes(), bytes);
        RowMark moved(std::move(mark));
        EXPECT_EQ(moved.bytes(), bytes);
        EXPECT_TRUE(mark.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
        EXPECT_TRUE(mark.bytes().empty());
        EXPECT_FALSE(mark == moved);
        // Moving back into the emptied mark exercises move assignment, after the move construction
        // above, and shows that an emptied mark can be filled again.
        mark = std::move(moved);
        EXPECT_EQ(mark.bytes(), bytes);
        EXPECT_TRUE(moved.empty());
    }
}

TEST_F(Record, TimeTableWriteRules) {
    // The next run is computed from the current time, so the clock is held at 10:30 on 15 March
    // 2000 to make the expected stamps below fixed.
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto s = newTask("a.sh");
    EXPECT_EQ(raised([&] { s->setFreqCyc(2); }), 2647); // once-only
    // The cycle and the other recurrence fields are refused on a once-only task, so the type has
    // to be changed before they are set.
    s->setTyp(kTypRecurring);
    s->setRecurStartDate(makeSerial(2000, 3, 1));
    s->setRunAtTime(makeSerial(2000, 3, 1, 9, 0));
    // The rows share one record and run in order; 0 means that nothing was raised. FreqCyc 99 is
    // really stored, and the two refusals after it fix the range at 1 to 99.
    const std::vector<std::tuple<const char*, std::function<void()>, int32_t>> rules = {
        {"FreqCyc 99", [&] { s->setFreqCyc(99); }, 0},
        {"FreqCyc 100", [&] { s->setFreqCyc(100); }, 2646},
        {"FreqCyc 0", [&] { s->setFreqCyc(0); }, 2646},
        {"mask on daily", [&] { s->setRecurWeeklyDayOfWkMask(2); }, 2647},
        {"monthly type on daily", [&] { s->setRecurMnthlyTyp(4); }, 2647},
        {"end date without end", [&] { s->setRecurEndDate(makeSerial(2000, 4, 1)); }, 2647},
    };
    for (const auto& [what, write, msg] : rules) EXPECT_EQ(raised(write), msg) << what;

    s->setFreqCyc(2);
    // Every second day from 1 March gives 1, 3, 5 and so on up to 15 March, at 09:00. That moment
    // is already past at 10:30, yet it stands as the next run and is not moved on to the 17th.
    EXPECT_EQ(formatStamp(s->NextExecTime()), "200003150900"); // the cycle change moved the next run

    s->setRecurFreqTyp(kUnitWeek);
    // The mask has seven bits, one for each weekday, so 127 is all days and 128 would need an
    // eighth.
    EXPECT_EQ(raised([&] { s->setRecurWeeklyDayOfWkMask(128); }), 2646);
    EXPECT_EQ(raised([&] { s->setRecurWeeklyDayOfWkMask(127); }), 0);
    // A weekly table without weekdays is stored, but the recomputation refuses it.
    EXPECT_EQ(raised([&] { s->setRecurWeeklyDayOfWkMask(0); }), 2642);
    // The setter raised 2642 after storing the value. A caller that catches the error therefore
    // holds a record with an empty mask, unlike the 2646 refusals.
    EXPECT_EQ(s->RecurWeeklyDayOfWkMask(), 0);

    s->setRecurFreqTyp(kUnitMonth);
    // Choosing a monthly type fills in its fields: by day starts at day 1, by ordinal starts with
    // ordinal and weekday both 0.
    s->setRecurMnthlyTyp(kMonthlyByDay);
    EXPECT_EQ(s->RecurMnthlyDayCardnl(), 1);
    EXPECT_EQ(raised([&] { s->setRecurMnthlyDayCardnl(32); }), 2646);
    s->setRecurMnthlyDayCardnl(20);
    s->setRecurMnthlyTyp(kMonthlyByOrdinal);
    EXPECT_EQ(s->RecurMnthlyDayOrdnl(), 0);
    EXPECT_EQ(s->RecurMnthlyDayOfWk(), 0);
    s->setRecurMnthlyDayOfWk(6);
    s->setRecurMnthlyDayOfWk(0); // back to "any day": taken, not ignored
    EXPECT_EQ(s->RecurMnthlyDayOfWk(), 0);

    s->setRecurEnd(-1);
    // The end date equals the start date of 1 March. That is refused while the unit is months and
    // taken once the unit is hours, so the rule depends on the unit in force when the date is
    // written.
    EXPECT_EQ(raised([&] { s->setRecurEndDate(makeSerial(2000, 3, 1)); }), 2643);
    s->setRecurFreqTyp(kUnitHour);
    EXPECT_EQ(raised([&] { s->setRecurEndDate(makeSerial(2000, 3, 1)); }), 0);
    // Turning the end off also clears the date, so no stale end date stays behind in the record.
    s->setRecurEnd(0);
    EXPECT_EQ(s->RecurEndDate(), 0);

    // A stored task never switches between once-only and recurring; telling a stored recurring task that
    // it recurs keeps its cycle.
    s->setNextExecTime(makeSerial(2030, 1, 1));
    s->setExist(true);
    s->setEdit(true);
    EXPECT_EQ(raised([&] { s->setTyp(kTypOnce); }), 2648);
    s->setTyp(kTypRecurring);
    // The cycle of 2 comes from much earlier in this test; had setTyp filled in the initial values
    // again, it would be lost.
    EXPECT_EQ(s->FreqCyc(), 2);
    s->setEdit(false);
}

TEST_F(Record, InitialTimeTableFollowsOptions) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30)); // a Wednesday
    // These options must be set before Create, since the new record takes its initial time table
    // from them.
    svc.opts.ExecuteAt = 7;
    svc.opts.RunAtHour = 2;
    auto s = engine->Schedules().Create();
    EXPECT_EQ(formatStamp(s->RunAtTime()), "200003160200");     // 02:00 has passed today
    EXPECT_EQ(formatStamp(s->NextExecTime()), "200003150200");  // today's 02:00 even so
    // The weekday of the current date is preset in the mask: Wednesday is the fourth bit, 8.
    EXPECT_EQ(s->RecurWeeklyDayOfWkMask(), 8);
    EXPECT_EQ(s->RecurStartDate(), makeSerial(2000, 3, 15));
    // Initialize reads the options again on the existing record. With ExecuteAt 2 the run time is
    // the clock's 10:30 today, and the hour of 2 set above no longer plays a part.
    svc.opts.ExecuteAt = 2;
    s->Initialize();
    EXPECT_EQ(formatStamp(s->RunAtTime()), "200003151030");
}

TEST_F(Record, ResultOptionRules) {
    auto report = newTask("r.rpt");
    auto analysis = newTask("a.anl");
    auto macro = newTask("m.mac");
    struct Rule {
        const char* what;
        std::function<void()> write;
        int32_t msg;
    };
    // A refused write leaves its option off, so the rows don't disturb each other. Note the two
    // export numbers: a known kind that doesn't suit the task type raises 2647, an unknown kind
    // 2652.
    const std::vector<Rule> rules = {
        {"print a macro", [&] { macro->setRsltsPrt(1); }, 2647},
        {"copies while not printing", [&] { report->setRsltsPrtNoCopies(2); }, 2647},
        {"snapshot of an analysis", [&] { analysis->setRsltsCrSnpShot(1); }, 2647},
        {"export file before a kind", [&] { report->setRsltsExprtFlName("x"); }, 2647},
        {"export dbf from analysis", [&] { analysis->setRsltsExprt("dbf"); }, 2647},
        {"unknown export kind", [&] { analysis->setRsltsExprt("abc"); }, 2652},
        {"command on macro", [&] { macro->setRsltsCmd(1); }, 2647},
        {"command file while off", [&] { report->setRsltsCmdFName("x"); }, 2647},
        {"html folder while off", [&] { report->setHtmlDir("/tmp"); }, 2647},
        {"toc separate while no toc", [&] { report->setHtmlTocSep(1); }, 2647},
        {"one result set on a local task", [&] { report->setSuppressMultipleSets(-1); }, 2647},
    };
    for (const Rule& r : rules) EXPECT_EQ(raised(r.write), r.msg) << r.what;

    // Turning printing on fills in one copy and a default printer; turning it off further down
    // clears both, so copies and printer must be set after setRsltsPrt(1).
    report->setRsltsPrt(1);
    EXPECT_EQ(report->RsltsPrtNoCopies(), 1);
    EXPECT_EQ(report->RsltsPrtrName(), "Office Laser");
    EXPECT_EQ(raised([&] { report->setRsltsPrtNoCopies(1000); }), 2646);
    report->setRsltsPrtNoCopies(999);
    report->setRsltsPrtrName("draft printer"); // other letter case: no such printer, nothing changes
    EXPECT_EQ(report->RsltsPrtrName(), "Office Laser");
    report->setRsltsPrtrName("Draft Printer");
    EXPECT_EQ(report->RsltsPrtrName(), "Draft Printer");
    report->setRsltsPrt(0);
    EXPECT_EQ(report->RsltsPrtNoCopies(), 0);
    EXPECT_EQ(report->RsltsPrtrName(), "");
    // Printing is off at this point, so this call has to find a printer afresh; with none
    // installed it raises 2649.
    svc.installedPrinters.clear();
    EXPECT_EQ(raised([&] { report->setRsltsPrt(1); }), 2649);

    // The kind is taken in any letter case and kept in lower case.
    analysis->setRsltsExprt("XLS");
    EXPECT_EQ(analysis->RsltsExprt(), "xls");
    EXPECT_EQ(analysis->ExportAs(), -1);
    EXPECT_EQ(raised([&] { analysis->setRsltsExprt("abc"); }), 2652);
    // An unknown kind raises and also wipes the earlier "xls". The snapshot choice below behaves
    // differently: its refusal leaves the earlier file name alone.
    EXPECT_EQ(analysis->RsltsExprt(), "");

    report->setRsltsCrSnpShot(1);
    report->setRsltsCrSnpShotFName("snap.rpt");
    EXPECT_EQ(raised([&] { report->setRsltsCrSnpShot(2); }), 2647);
    EXPECT_EQ(report->RsltsCrSnpShotFName(), "snap.rpt"); // a refused choice keeps the file name

    report->setRsltsCmd(1);
    // Only the quoted part is looked up on disk and "-x" is left out of the search; otherwise the
    // accepted call below would fail too.
    EXPECT_EQ(raised([&] { report->setRsltsCmdFName("\"" + (dir / "none.sh").string() + "\" -x"); }), 2641);
    report->setRsltsCmdFName("\"" + file("post.sh") + "\" -x");

    report->setRsltsHtml(2);
    // HTML output being on is not enough for a prefix: under 2 it is refused, while the
    // serialization test sets one under 1.
    EXPECT_EQ(raised([&] { report->setHTMLPrefix("p"); }), 2647);
    report->setRsltsHtml(1);
    // The working folder belongs to the whole process, so a change to it would alter how relative
    // paths resolve everywhere else.
    const auto cwd = fs::current_path();
    EXPECT_EQ(raised([&] { report->setHtmlDir((dir / "nowhere").string()); }), 2650);
    report->setHtmlDir("");
    EXPECT_EQ(report->HtmlDir(), "");
    report->setHtmlDir(dir.string());
    EXPECT_EQ(fs::current_path(), cwd); // checking the folder never moves the process
    report->setHtmlToc(1);
    report->setHtmlTocSep(1);
}

TEST_F(Record, Credentials) {
    auto report = newTask("r.rpt");
    // A report refuses even the reading of a database user, so code that handles tasks of mixed
    // types must expect DbUsrId() to raise. Writing an empty user is still allowed.
    EXPECT_EQ(raised([&] { (void)report->DbUsrId(); }), 2647);
    EXPECT_EQ(raised([&] { report->setDbUsrId("scott"); }), 2647);
    EXPECT_EQ(raised([&] { report->setDbUsrId(""); }), 0);

    auto cmd = newTask("c.sh");
    EXPECT_EQ(raised([&] { cmd->setDbUsrPw("tiger"); }), 2647); // needs its user first
    EXPECT_EQ(raised([&] { cmd->setDbUsrId(std::string(32, 'u')); }), 2646);
    cmd->setExist(true);
    EXPECT_EQ(raised([&] { cmd->setDbUsrId(std::string(32, 'u')); }), 2646); // length before the gate
    // The stored flag is taken off again, since the writes that follow would otherwise stop at the
    // change gate.
    cmd->setExist(false);
    cmd->setDbUsrId(std::string(31, 'u'));
    cmd->setDbUsrPw("tiger");
    // The record keeps the password in another form than the one typed; DbUsrPw() turns it back
    // into the plain text.
    EXPECT_NE(cmd->StoredDbUsrPw(), "tiger");
    EXPECT_EQ(cmd->DbUsrPw(), "tiger");
    // An empty password is ignored without an error, so this setter can't be used to clear a
    // password.
    cmd->setDbUsrPw("");
    EXPECT_EQ(cmd->DbUsrPw(), "tiger");
    // The answers follow the convention of 0 for no and -1 for yes, so test them against 0 and not
    // against 1.
    EXPECT_EQ(clsSchedule::IsRvwkOrMndTask(8), 0);
    EXPECT_EQ(clsSchedule::IsRvwkOrMndTask(4), -1);

    EXPECT_EQ(raised([&] { cmd->setDmsVer("5.1"); }), 2647);
    report->setDmsVer(std::string(10, 'v'));
    EXPECT_EQ(raised([&] { report->setDmsVer(std::string(11, 'v')); }), 2646);
}

TEST_F(Record, TextLengthsCountCharactersNotBytes) {
    // At the bounds, in characters of one, two and three bytes and in bytes that are no character (each
    // one character of its own): the byte count alone neither refuses a text that fits nor passes one
    // that does not.
    auto repeat = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* what;
        std::string piece;
    };
    const Case pieces[] = {{"one byte", "d"}, {"two bytes", "\xc3\xa9"}, {"three bytes", "\xe2\x82\xac"},
                           {"stray byte", "\xff"}, {"cut sequence", "\xe2\x82"}};
    for (const auto& [what, piece] : pieces) {
        // A cut sequence is two characters (two stray bytes): 32 of them are the 64 the description holds.
        const size_t perPiece = piece == "\xe2\x82" ? 2 : 1;
        auto cmd = newTask("c.sh");
        // For the three-byte piece this is 64 characters in 192 bytes, which a limit on bytes
        // would refuse.
        EXPECT_EQ(raised([&] { cmd->setDesc(repeat(piece, 64 / perPiece)); }), 0) << what;
        EXPECT_EQ(cmd->Desc(), repeat(piece, 64 / perPiece)) << what;
        EXPECT_EQ(raised([&] { cmd->setDesc(repeat(piece, 64 / perPiece) + "x"); }), 2646) << what;
        // The user holds 31 characters, an odd number that two-character pieces can't reach, so 30
        // characters of pieces and one "u" are used: 15 cut sequences and the letter.
        EXPECT_EQ(raised([&] { cmd->setDbUsrId(repeat(piece, 30 / perPiece) + "u"); }), 0) << what;
        EXPECT_EQ(raised([&] { cmd->setDbUsrId(repeat(piece, 32 / perPiece)); }), 2646) << what;
    }
}

TEST_F(Record, BatchDescriptionFromTheReportWriter) {
    auto local = newTask("sales.rpt");
    // The call leaves the description in the engine's CurrentBatchDescription and also copies the
    // database code and the remote flag into the record.
    local->GetBatchDescObj();
    ASSERT_NE(engine->CurrentBatchDescription, nullptr);
    EXPECT_EQ(local->DatabaseCode(), "PG");
    EXPECT_EQ(local->RemoteExecutable(), 1);

    auto server = newTask("localonly.rpt");
    server->setExecon(kExecServer);
    // Earlier calls may have left events, so the list is emptied to make sure that the last one
    // belongs to this call. The status line must be cleared even when the call ends in an error.
    svc.events.clear();
    EXPECT_EQ(raised([&] { server->GetBatchDescObj(); }), 2655);
    ASSERT_FALSE(svc.events.empty());
    EXPECT_EQ(svc.events.back(), std::make_pair(int32_t{1}, std::string())); // status line cleared

    auto macro = newTask("m.mac");
    svc.events.clear();
    macro->GetBatchDescObj();
    // The whole list is compared: for a macro the call shows no progress text at all and only
    // clears the status line.
    EXPECT_EQ(svc.events, (std::vector<std::pair<int32_t, std::string>>{{1, ""}}));
}

TEST_F(Record, ValidationNamesTheFirstInconsistency) {
    struct Check {
        const char* what;
        std::function<void(clsSchedule&)> setup;
        int32_t msg;
    };
    const std::vector<Check> checks = {
        {"sound task", [](clsSchedule&) {}, 0},
        {"printer of blanks",
         [this](clsSchedule& s) {
             // A printer that isn't installed would be ignored by setRsltsPrtrName and the default
             // kept, so the blank name has to be installed first to get into the record.
             svc.installedPrinters.push_back("   ");
             s.setRsltsPrt(1);
             s.setRsltsPrtrName("   ");
         },
         2644},
        {"export without file", [](clsSchedule& s) { s.setRsltsExprt("xls"); }, 2645},
        {"export to an unusable name",
         [](clsSchedule& s) {
             s.setRsltsExprt("xls");
             // The setter takes this name with its zero byte; it is VerifySchedule that refuses
             // it.
             s.setRsltsExprtFlName(std::string("out\0name.xls", 12));
         },
         2646},
        {"export to a new file in a folder",
         [this](clsSchedule& s) {
             s.setRsltsExprt("xls");
             // The export file need not exist before the run, so this new name passes.
             s.setRsltsExprtFlName((dir / "files" / "new.xls").string());
         },
         0},
        {"html without folder", [](clsSchedule& s) { s.setRsltsHtml(1); }, 2645},
        {"html without prefix",
         [this](clsSchedule& s) {
             s.setRsltsHtml(1);
             s.setHtmlDir(dir.string());
         },
         2656},
        {"html off, nothing set", [](clsSchedule& s) { s.setRsltsHtml(0); }, 0},
    };
    for (const Check& c : checks) {
        auto s = newTask("v.rpt");
        // The setup runs outside raised(), so an error from a setter fails the test instead of
        // being mistaken for the result of the validation.
        c.setup(*s);
        EXPECT_EQ(raised([&] { s->VerifySchedule(); }), c.msg) << c.what;
    }
    // The time table is checked before the name: an unnamed weekly task without days reports the days.
    auto unnamed = engine->Schedules().Create();
    unnamed->setTyp(kTypRecurring);
    unnamed->setRecurFreqTyp(kUnitWeek);
    // Although this raises, the empty mask is stored, and that is what the validation finds next.
    // Going back to days removes that fault and lets the missing name, 2640, come through.
    EXPECT_EQ(raised([&] { unnamed->setRecurWeeklyDayOfWkMask(0); }), 2642);
    EXPECT_EQ(raised([&] { unnamed->VerifySchedule(); }), 2642);
    unnamed->setRecurFreqTyp(kUnitDay);
    EXPECT_EQ(raised([&] { unnamed->VerifySchedule(); }), 2640);

    auto gone = newTask("gone.sh");
    // The file existed when the name was set, so this shows that VerifySchedule looks at the disk
    // again and doesn't rely on the setter's check.
    std::filesystem::remove(gone->Name());
    try {
        gone->VerifySchedule();
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2641);
        EXPECT_TRUE(e.description().ends_with("\r\r" + gone->Name() + "\r\rno such file")) << e.description();
    }
    auto analysis = newTask("a.anl");
    analysis->setRsltsHtml(1);
    analysis->setHtmlDir(dir.string());
    EXPECT_EQ(raised([&] { analysis->VerifySchedule(); }), 0); // no prefix needed outside the report writer
}

TEST_F(Record, SerializedOptionsLayout) {
    auto empty = engine->Schedules().Create();
    const std::string none = empty->SerializedOptions();
    // The layout has 21 entries, and each takes 4 bytes when its text is empty: a two-byte tag and
    // a two-byte value or length, 21 * 4 = 84.
    ASSERT_EQ(none.size(), 84u);
    // The first entry is a number, here 1 for a record without a file, and the second is the name
    // with length 0. The explicit length 8 keeps the zero bytes in the expected string.
    EXPECT_EQ(none.substr(0, 8), std::string("\x02\x00\x01\x00\x08\x00\x00\x00", 8));

    auto s = newTask("q.rpt");
    s->setRsltsPrt(1);
    s->setRsltsPrtNoCopies(3);
    s->setRsltsExprt("xls");
    s->setRsltsExprtFlName("out");
    s->setRsltsHtml(1);
    s->setHtmlDir(dir.string());
    s->setHTMLPrefix("p");
    s->setHtmlToc(1);
    s->setHtmlTocInc(1);
    std::string expected;
    // A number is the tag 2 and then its value, both low byte first: 3 becomes 02 00 03 00.
    auto i16 = [&](int16_t v) {
        expected += std::string("\x02\x00", 2);
        expected += static_cast<char>(v & 0xff);
        expected += static_cast<char>((v >> 8) & 0xff);
    };
    // A text is the tag 8, its length in bytes and the bytes without a terminator: "xls" becomes
    // 08 00 03 00 and three letters. The length has two bytes, so it can't express more than
    // 65535.
    auto txt = [&](const std::string& t) {
        expected += std::string("\x08\x00", 2);
        expected += static_cast<char>(t.size() & 0xff);
        expected += static_cast<char>(t.size() >> 8);
        expected += t;
    };
    // The order of these calls is the format itself, since entries carry no names; options that
    // were not set still take their place as 0 or an empty text.
    i16(2);
    txt(s->Name());
    txt("");
    txt("");
    txt("");
    txt("");
    i16(1);
    i16(3);
    txt("Office Laser");
    i16(0);
    txt("");
    txt("xls");
    txt("out");
    i16(0);
    txt("");
    i16(1);
    txt("p");
    txt(dir.string());
    // The middle 0 is the separate contents option, the one of the three that was not set above.
    i16(1);
    i16(0);
    i16(1);
    EXPECT_EQ(s->SerializedOptions(), expected);

    // SerializeMethods returns the path of the file it wrote, whose bytes must equal
    // SerializedOptions(); the file is read in binary so that nothing is translated.
    const std::string path = s->SerializeMethods();
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(onDisk, expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits, without the file type; the file may be read and
    // written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "SCO");
}

} // namespace
