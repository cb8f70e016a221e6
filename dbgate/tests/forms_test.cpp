// Numbers read through the gateway and bound back to a statement are stored as the server held them,
// whatever locale the caller's process runs in.
#include "fixture.h"
#include "comma_locale.h"

#include "profile/profile.h"

#include <libpq-fe.h>

#include <cstdio>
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

}  // namespace
