// What a database, a role, an entry's options, the caller's locale or a statement of the session may set
// does not make the gateway hand over or store another value than the server holds, nor keep back a
// warning: values read and written back are stored as they were, and the driver's own questions are the
// server's whatever the search path.
#include "fixture.h"
#include "comma_locale.h"

#include "profile/profile.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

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

}  // namespace
