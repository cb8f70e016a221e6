// What a database, a role, an entry's options, the caller's locale or a statement of the session may set
// does not make the gateway hand over or store another value than the server holds, nor keep back a
// warning: values read and written back are stored as they were, the driver's own questions are the
// server's whatever the search path, and a time of day a zone says twice is refused.
#include "fixture.h"
#include "comma_locale.h"

#include "profile/profile.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>

using namespace dbtest;

namespace {

class Forms : public Gateway {
protected:
    // Attaches through an entry of the fixture's schema with the extra words of its connect string.
    int32_t attachWith(const std::string& extra) {
        kxDetach();
        profile::writeEntry("Databases", "KXFORMS", ";LOCAL;SY;" + server.conninfo() + extra, iniFile);
        return attach("KXFORMS");
    }
    std::string path() const { return " options='-c search_path=" + schema + "'"; }
    // The first column of the rows of a statement, run outside the gateway.
    std::vector<std::string> column(const std::string& sql) {
        PGconn* c = PQconnectdb((server.conninfo() + path()).c_str());
        PGresult* r = PQexec(c, sql.c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
        std::vector<std::string> out;
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        PQfinish(c);
        return out;
    }
    std::string said() { return ::testing::PrintToString(explanations()); }
};

KxParameterDefinition def(int16_t code, int16_t length, int16_t direction) {
    return KxParameterDefinition{code, length, 1, direction};
}

// The day serial of a time of day of the calendar: days from 30 December 1899, the time of day added
// away from zero.
double daySerial(int y, int m, int d, int hh, int mi, int ss) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    const double day = static_cast<double>(timegm(&tm)) / 86400.0 + 25569.0;
    const double time = (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
    return day < 0 ? day - time : day + time;
}

// Numbers read and bound back to a statement are stored as the server held them: a numeric as the
// number it is (not the seventeen digits of the double nearest to it), a float4 as the very float, a
// 64-bit integer (handed over as a double) as the same integer. In the C locale and in one whose
// decimal mark is a comma, which the caller's process may run in.
TEST_F(Forms, NumbersReadAndWrittenBackAreStoredAsHeld) {
    runSql(server.conninfo(), "SET search_path = " + schema +
                                  "; CREATE TABLE kept (k integer, n numeric, f4 real, f8 double precision, i8 bigint);"
                                  " INSERT INTO kept VALUES (1, 0.1, '7.038531e-26', 0.30000000000000004, 5),"
                                  " (2, 1.5, '-7.038531e-26', 2.75, -4294967297), (3, 123.456, 2.75, 0.5, 9007199254740992)");
    ASSERT_EQ(attachWith(path()), 0) << said();
    for (const bool comma : {false, true}) {
        if (comma && !commalocale::enter()) GTEST_SKIP() << "no locale with a decimal comma can be made here (localedef de_DE)";
        SCOPED_TRACE(comma ? "a locale whose decimal mark is a comma" : "C locale");
        runSql(server.conninfo(), "DELETE FROM " + schema + ".kept WHERE k > 3");
        for (int32_t k = 1; k <= 3; ++k) {
            KxValueBinding which = bind(&k);
            ASSERT_EQ(kxExecuteSQL("SELECT n, f4, f8, i8 FROM kept WHERE k = $1", 1, &which), 0) << said();
            double n = 0, f8 = 0, i8 = 0;
            float f4 = 0;
            KxValueBinding read[4] = {bind(&n), bind(&f4), bind(&f8), bind(&i8)};
            ASSERT_EQ(kxBind(read), 0);
            ASSERT_EQ(kxFetch(), 0) << said();
            int32_t copy = k + 10;
            KxValueBinding back[5] = {bind(&copy), bind(&n), bind(&f4), bind(&f8), bind(&i8)};
            ASSERT_EQ(kxExecuteSQL("INSERT INTO kept VALUES ($1, $2, $3, $4, $5)", 5, back), 0) << said();
        }
        ASSERT_EQ(kxCommit(), 0) << said();
        EXPECT_EQ(column("SELECT a.k || ': ' || a.n || ' ' || b.n || ', ' || float4send(a.f4) || ' ' || float4send(b.f4) ||"
                         " ', ' || a.f8 || ' ' || b.f8 || ', ' || a.i8 || ' ' || b.i8 FROM kept a JOIN kept b ON b.k = a.k + 10"
                         " WHERE (a.n, float4send(a.f4), a.f8, a.i8) IS DISTINCT FROM (b.n, float4send(b.f4), b.f8, b.i8)"),
                  std::vector<std::string>{});
        EXPECT_EQ(column("SELECT count(*) FROM kept WHERE k > 10"), std::vector<std::string>{"3"});
    }
    commalocale::leave();
}

// A value for a 64-bit integer parameter is a double, as such a column comes: a whole number within the
// 64-bit integers goes as that integer, any other is refused, naming it and the limit.
TEST_F(Forms, A64BitIntegerParameterTakesAWholeNumberOfItsRange) {
    struct Case {
        double given;
        const char* refused;  // what the explanation says, or nothing: the integer goes
    } cases[] = {
        {5, nullptr},
        {-9223372036854775808.0, nullptr},
        {9007199254740993.0, nullptr},
        {5.5, "the value 5.5 is no whole number"},
        {9223372036854775808.0, "the value 9223372036854775808 lies outside the integers its parameter holds "
                                "(-9223372036854775808 to 9223372036854775807)"},
        {-1e19, "the value -1e+19 lies outside the integers"},
        {std::numeric_limits<double>::quiet_NaN(), "the value nan lies outside the integers"},
    };
    ASSERT_EQ(attachWith(path()), 0) << said();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        double given = c.given;
        KxValueBinding b = bind(&given);
        const int32_t st = kxExecuteSQL("SELECT $1::bigint::text", 1, &b);
        if (c.refused) {
            EXPECT_EQ(st, KX_ERR_ROW_NOT_CONVERTED);
            EXPECT_NE(said().find(c.refused), std::string::npos) << said();
            continue;
        }
        ASSERT_EQ(st, 0) << said();
        char text[32] = "";
        KxValueBinding col = bind(text);
        ASSERT_EQ(kxBind(&col), 0);
        ASSERT_EQ(kxFetch(), 0);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.0f", c.given);
        EXPECT_STREQ(text, expected);
    }
}

// A database, role or entry may set a level of messages that keeps warnings from the client, and a
// statement may set one: a call that raised a warning is still answered 269 with it, and a statement
// that would keep the warnings back is refused.
TEST_F(Forms, WarningsReachTheCallerWhateverLevelOfMessagesIsSet) {
    ASSERT_EQ(attachWith(" options='-c search_path=" + schema + " -c client_min_messages=error'"), 0) << said();
    for (const char* before : {"", "SET client_min_messages = error", "SELECT set_config('client_min_messages', 'error', false)",
                               "SET client_min_messages = notice"}) {
        SCOPED_TRACE(before);
        if (*before) {
            const bool keepsWarnings = std::strstr(before, "notice") != nullptr;
            EXPECT_EQ(kxExecuteImmediate(before), keepsWarnings ? 0 : KX_ERR_ROW_NOT_CONVERTED);
            if (!keepsWarnings) {
                EXPECT_NE(said().find("client_min_messages is now error"), std::string::npos);
            }
        }
        EXPECT_EQ(kxExecuteSP("warn_me", 0, nullptr, nullptr), KX_SUCCESS_WITH_INFO);
        EXPECT_NE(said().find("careful now"), std::string::npos);
    }
}

// A search path that a database, role or entry sets may put a schema ahead of the server's own, where
// another account creates look-alikes of what the driver asks the server with: they answer none of its
// questions (the settings it reads values by, the procedure a call names), nor shape a call it makes.
TEST_F(Forms, TheDriversOwnQuestionsAreTheServersWhateverTheSearchPath) {
    const std::string shadow = schema + "_ahead";
    struct Drop {
        std::function<void()> run;
        ~Drop() { run(); }
    } drop{[&] {
        kxDetach();
        runSql(server.conninfo(), "SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + shadow + " CASCADE");
    }};
    runSql(server.conninfo(),
           "CREATE SCHEMA " + shadow + "; SET search_path = " + shadow +
               "; CREATE FUNCTION current_setting(text) RETURNS text LANGUAGE sql AS $$ SELECT '3' $$;"
               " CREATE FUNCTION quote_ident(text) RETURNS text LANGUAGE sql AS $$ SELECT 'nowhere' $$;"
               " CREATE FUNCTION format_type(oid, integer) RETURNS text LANGUAGE sql AS $$ SELECT 'text' $$;"
               " CREATE FUNCTION lower(text) RETURNS text LANGUAGE sql AS $$ SELECT 'nothing' $$;"
               " CREATE FUNCTION never(oid, oid) RETURNS boolean LANGUAGE sql AS $$ SELECT false $$;"
               " CREATE OPERATOR = (LEFTARG = oid, RIGHTARG = oid, FUNCTION = never);"
               " CREATE TYPE bpchar AS (nothing integer)");
    ASSERT_EQ(attachWith(" options='-c search_path=" + shadow + ",pg_catalog," + schema + "'"), 0) << said();
    int32_t id = 7;
    char name[11] = "seven", fixed[11] = "x";
    KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(KX_TEXT, 10, KX_IN)};
    KxValueBinding values[2] = {bind(&id), bind(name)};
    EXPECT_EQ(kxExecuteSP("ADD_ITEM", 2, defs, values), 0) << said();
    // A fixed text goes to a parameter of the server's bpchar.
    runSql(server.conninfo(), "CREATE PROCEDURE " + schema + ".put_code(IN p_id integer, IN p_code char(4)) LANGUAGE sql"
                              " AS $$ UPDATE " + schema + ".items SET code = p_code WHERE id = p_id $$");
    KxParameterDefinition fixedDefs[2] = {def(KX_INT32, 4, KX_IN), def(KX_FIXED_TEXT, 4, KX_IN)};
    KxValueBinding fixedValues[2] = {bind(&id), bind(fixed)};
    EXPECT_EQ(kxExecuteSP("put_code", 2, fixedDefs, fixedValues), 0) << said();
    EXPECT_EQ(kxCommit(), 0);
    EXPECT_EQ(column("SELECT name || '/' || code FROM items WHERE id = 7"), std::vector<std::string>{"seven/x"});
    EXPECT_EQ(kxExecuteSQL("SELECT pg_catalog.set_config('extra_float_digits', '0', false)", 0, nullptr),
              KX_ERR_ROW_NOT_CONVERTED);
    EXPECT_NE(said().find("extra_float_digits is now 0"), std::string::npos);
}

// A deferred check of the user's may change a setting values are read by as the transaction commits,
// where no savepoint can take it back: the commit stands, whichever way it is given, its rows written
// once, and it is answered 269 with what was set back (a commit that begins the next transaction
// leaves that one unspoilt). The statement after it is not refused for what the commit did, and reads
// floats, dates, intervals and warnings as the server holds them.
TEST_F(Forms, ACommitWhoseCheckChangesAFormStandsAndTheFormIsSetBack) {
    runSql(server.conninfo(), "SET search_path = " + schema +
                                  "; CREATE TABLE marked (k integer, setting text, value text);"
                                  " CREATE FUNCTION change_form() RETURNS trigger LANGUAGE plpgsql AS"
                                  " $$ BEGIN PERFORM set_config(NEW.setting, NEW.value, false); RETURN NULL; END $$;"
                                  " CREATE CONSTRAINT TRIGGER change_form AFTER INSERT ON marked DEFERRABLE INITIALLY DEFERRED"
                                  " FOR EACH ROW EXECUTE FUNCTION change_form()");
    const struct Change {
        const char* setting;
        const char* value;
        std::string told;  // what the commit's answer says of it
    } changes[] = {{"extra_float_digits", "0", "The connection's extra_float_digits is now 0"},
                   {"DateStyle", "SQL, DMY", "The connection's DateStyle is now SQL, DMY"},
                   {"IntervalStyle", "iso_8601", "The connection's IntervalStyle is now iso_8601"},
                   {"client_min_messages", "error", "The connection's client_min_messages is now error"},
                   {"client_encoding", "BIG5", "The commit changed the connection's client encoding to BIG5"},
                   {"standard_conforming_strings", "off", "The connection's standard_conforming_strings is now off"}};
    const std::map<std::string, std::string> was = {{"extra_float_digits", "the setting set back to 3."},
                                                    {"DateStyle", "the setting set back to ISO, MDY."},
                                                    {"IntervalStyle", "the setting set back to postgres."},
                                                    {"client_min_messages", "the setting set back to warning."},
                                                    {"client_encoding", "the encoding set back to UTF8."},
                                                    {"standard_conforming_strings", "the setting set back to on."}};
    const struct Way {
        const char* name;
        int32_t (*commit)();
        bool thenRolledBack = false;  // the transaction the commit chained is rolled back
    } ways[] = {{"kxExecuteImmediate", [] { return kxExecuteImmediate("COMMIT"); }},
                {"kxExecuteSQL", [] { return kxExecuteSQL("COMMIT", 0, nullptr); }},
                {"kxCommit", [] { return kxCommit(); }},
                {"COMMIT AND CHAIN", [] { return kxExecuteImmediate("COMMIT AND CHAIN"); }},
                {"COMMIT AND CHAIN, its chained transaction rolled back",
                 [] { return kxExecuteImmediate("COMMIT AND CHAIN"); }, true}};
    ASSERT_EQ(attachWith(path()), 0) << said();
    int round = 0;
    for (const auto& change : changes) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(change.setting) + ", committed by " + way.name);
            ++round;
            for (int k = 0; k < 4; ++k) {
                const std::string row = "INSERT INTO marked VALUES (" + std::to_string(round * 10 + k) + ", '" +
                                        change.setting + "', '" + change.value + "')";
                ASSERT_EQ(kxExecuteImmediate(row.c_str()), 0) << said();
            }
            EXPECT_EQ(way.commit(), KX_SUCCESS_WITH_INFO);
            const std::string told = said();
            EXPECT_NE(told.find(change.told), std::string::npos) << told;
            EXPECT_NE(told.find("the commit stands, and " + was.at(change.setting)), std::string::npos) << told;
            EXPECT_EQ(told.find("refused"), std::string::npos) << told;
            // A rollback of what the commit chained takes back the setting set back within it: it is set back
            // again there, never left for the next statement to be refused for.
            if (way.thenRolledBack) {
                const int32_t back = kxRollback();
                EXPECT_TRUE(back == 0 || back == KX_SUCCESS_WITH_INFO) << back << " " << said();
            }
            EXPECT_EQ(kxCommit(), 0) << said();
            EXPECT_EQ(column("SELECT count(*) FROM marked WHERE k / 10 = " + std::to_string(round)),
                      std::vector<std::string>{"4"});
            ASSERT_EQ(kxExecuteSQL("SELECT 0.1::float8 + 0.2::float8, date '2024-03-05', (interval '1 day 2 hours')::text,"
                                   " current_setting('client_min_messages')",
                                   0, nullptr),
                      0)
                << said();
            double sum = 0, day = 0;
            char interval[32] = "", messages[32] = "";
            KxValueBinding cols[4] = {bind(&sum), bind(&day), bind(interval), bind(messages)};
            const int32_t sizes[4] = {0, 0, sizeof interval, sizeof messages};
            ASSERT_EQ(kxBindSized(cols, sizes), 0);
            ASSERT_EQ(kxFetch(), 0) << said();
            EXPECT_EQ(sum, 0.1 + 0.2);
            EXPECT_EQ(day, daySerial(2024, 3, 5, 0, 0, 0));
            EXPECT_STREQ(interval, "1 day 02:00:00");
            EXPECT_STREQ(messages, "warning");
            ASSERT_EQ(kxRollback(), 0) << said();
        }
    }
}

// A statement's own text is read as written whatever the database, the role or the entry sets: with
// standard_conforming_strings off the server would read a backslash in a literal as the start of an escape, and
// store a tab and a line feed for "\t" and "\n" in a Windows path.
TEST_F(Forms, ABackslashInAStatementsTextIsStoredAsWritten) {
    runSql(server.conninfo(), "SET search_path = " + schema + "; CREATE TABLE paths (p text)");
    ASSERT_EQ(attachWith(" options='-c search_path=" + schema + " -c standard_conforming_strings=off'"), 0) << said();
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO paths VALUES ('C:\\temp\\new')"), 0) << said();
    ASSERT_EQ(kxCommit(), 0) << said();
    EXPECT_EQ(column("SELECT p FROM paths"), std::vector<std::string>{"C:\\temp\\new"});
}

// A statement that ends the transaction and chains another (COMMIT AND CHAIN, ROLLBACK AND CHAIN) takes the
// savepoints the statements before it set with it: those after it start a run of their own, however many there
// are, and each failed one undoes only itself.
TEST_F(Forms, StatementsAfterATransactionChainedByAStatementUndoOnlyThemselves) {
    runSql(server.conninfo(), "SET search_path = " + schema + "; CREATE TABLE chained (k integer PRIMARY KEY)");
    ASSERT_EQ(attachWith(path()), 0) << said();
    int k = 0;
    auto insert = [&](int key) { return kxExecuteImmediate(("INSERT INTO chained VALUES (" + std::to_string(key) + ")").c_str()); };
    for (const char* chain : {"COMMIT AND CHAIN", "ROLLBACK AND CHAIN"}) {
        SCOPED_TRACE(chain);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(insert(++k), 0) << said();
        ASSERT_EQ(kxExecuteImmediate(chain), 0) << said();
        const int first = k + 1;
        for (int i = 0; i < 70; ++i) {
            ASSERT_EQ(insert(++k), 0) << i << ": " << said();
            EXPECT_LT(insert(k), 0) << "a key given twice";  // fails, and undoes only itself
        }
        ASSERT_EQ(kxCommit(), 0) << said();
        EXPECT_EQ(column("SELECT count(*) FROM chained WHERE k >= " + std::to_string(first)), std::vector<std::string>{"70"});
    }
}

// Where the session's time zone turns its clocks back, the times of day in between are said twice, once
// at each offset: such a time names no one moment (written back it would be stored as the other), and
// is refused, naming it; a time that rounds to the second into such an hour too. Every other time is
// the zone's time of day, and written back is stored as the same moment. The zone a database, role or
// entry sets is followed, as is one a statement sets; each year's turns are asked of the server.
TEST_F(Forms, ATimeOfDayAZoneSaysTwiceIsRefused) {
    runSql(server.conninfo(), "SET search_path = " + schema +
                                  "; CREATE TABLE moments (k integer, v timestamptz); CREATE TABLE back (k integer, v timestamptz)");
    struct Case {
        const char* moment;  // as the server reads it
        double serial;       // the zone's time of day, or 0: refused
    };
    const struct Zone {
        const char* name;
        std::vector<Case> cases;
    } zones[] = {
        {"America/New_York",
         {{"2024-11-03 04:30:00+00", daySerial(2024, 11, 3, 0, 30, 0)},
          {"2024-11-03 05:30:00+00", 0},  // 1:30 in summer time
          {"2024-11-03 06:30:00+00", 0},  // 1:30 again, in winter time
          {"2024-11-03 07:30:00+00", daySerial(2024, 11, 3, 2, 30, 0)},
          {"2024-11-03 04:59:59.6+00", 0},  // 0:59:59.6 rounds to 1:00:00, the first time said twice
          {"2024-11-03 06:59:59.6+00", 0},  // 1:59:59.6 in winter time
          {"2024-03-10 06:59:59+00", daySerial(2024, 3, 10, 1, 59, 59)},
          {"2024-03-10 07:00:00+00", daySerial(2024, 3, 10, 3, 0, 0)},
          {"2023-11-05 05:30:00+00", 0},
          {"1883-11-18 17:01:00+00", 0},  // the end of the town's own time, 3 minutes 58 seconds back
          {"1883-11-18 16:59:00+00", 0},
          {"1883-11-18 17:04:00+00", daySerial(1883, 11, 18, 12, 4, 0)}}},
        {"Australia/Lord_Howe",
         {{"2024-04-06 14:29:00+00", daySerial(2024, 4, 7, 1, 29, 0)},
          {"2024-04-06 14:45:00+00", 0},
          {"2024-04-06 15:15:00+00", 0},
          {"2024-04-06 15:31:00+00", daySerial(2024, 4, 7, 2, 1, 0)}}},
        {"UTC", {{"2024-11-03 05:30:00+00", daySerial(2024, 11, 3, 5, 30, 0)}}},
    };
    // The first zone is the entry's; the others a statement sets.
    ASSERT_EQ(attachWith(" options='-c search_path=" + schema + " -c TimeZone=America/New_York'"), 0) << said();
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.name);
        if (std::strcmp(zone.name, "America/New_York") != 0) {
            ASSERT_EQ(kxExecuteImmediate(("SET TimeZone = '" + std::string(zone.name) + "'").c_str()), 0) << said();
        }
        runSql(server.conninfo(), "TRUNCATE " + schema + ".moments, " + schema + ".back");
        std::string rows;
        for (std::size_t k = 0; k < zone.cases.size(); ++k)
            rows += (k ? ", (" : "(") + std::to_string(k) + ", '" + zone.cases[k].moment + "')";
        runSql(server.conninfo(), "INSERT INTO " + schema + ".moments VALUES " + rows);
        ASSERT_EQ(kxExecuteSQL("SELECT k, v FROM moments ORDER BY k", 0, nullptr), 0) << said();
        int32_t k = -1, ind[2] = {};
        double serial = 0;
        KxValueBinding cols[2] = {bind(&k, &ind[0]), bind(&serial, &ind[1])};
        ASSERT_EQ(kxBind(cols), 0);
        std::vector<std::pair<int32_t, double>> read;
        for (const auto& c : zone.cases) {
            SCOPED_TRACE(c.moment);
            serial = -1;
            const int32_t st = kxFetch();
            if (c.serial == 0) {
                EXPECT_EQ(st, KX_ERR_ROW_NOT_CONVERTED);
                EXPECT_EQ(ind[1], 1);
                EXPECT_NE(said().find("the time zone " + std::string(zone.name) + " says that time of day twice"),
                          std::string::npos);
                continue;
            }
            ASSERT_EQ(st, 0) << said();
            EXPECT_NEAR(serial, c.serial, 1e-9);
            read.emplace_back(k, serial);
        }
        EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
        for (auto& [key, value] : read) {
            KxValueBinding b[2] = {bind(&key), bind(&value)};
            ASSERT_EQ(kxExecuteSQL("INSERT INTO back VALUES ($1, $2)", 2, b), 0) << said();
        }
        ASSERT_EQ(kxCommit(), 0) << said();
        EXPECT_EQ(column("SELECT count(*) FROM moments JOIN back USING (k) WHERE back.v = moments.v"),
                  std::vector<std::string>{std::to_string(read.size())});
    }
}

}  // namespace
