// Statements through the gateway: procedure calls with every value type in and out, queries read
// to the end, blobs, transactions, and failures with their explanations.
#include "fixture.h"
#include "utf8/characters.h"

#include "profile/profile.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

using namespace dbtest;

namespace {

class Statements : public Gateway {
protected:
    void SetUp() override {
        Gateway::SetUp();
        if (HasFatalFailure()) return;
        user = field(server.user);
        pw = field("x");
        ASSERT_EQ(attach("KXPLAIN", &user, &pw), 0) << ::testing::PrintToString(explanations());
    }
    KxCredentialField user{}, pw{};
};

KxParameterDefinition def(int16_t code, int16_t length, int16_t direction, int16_t nullable = 1) {
    return KxParameterDefinition{code, length, nullable, direction};
}

TEST_F(Statements, EveryValueTypeGoesInAndComesBack) {
    char fixedIn[11] = "ABC", textIn[41] = "a;'b' DROP TABLE items;-- SELECT";
    int16_t i16 = -1234;
    int32_t i32 = 123456789;
    float f4 = 1.5f;
    double f8 = -2.25, day = 36526.0, stamp = 36526.5;
    std::string longText(2500, 'x');
    longText += " and 'quotes'; DELETE FROM items;";
    unsigned char varBin[6] = {0, 1, 2, 0xff, 0x27, 0x3b}, bin[4] = {9, 8, 7, 6};
    std::string blob("\0\x01\0\xfe\x80", 5);
    blob += std::string(3000, '\x7f');

    char fixedOut[11], textOut[41], textBlobOut[4001];
    int16_t i16Out = 0;
    int32_t i32Out = 0;
    float f4Out = 0;
    double f8Out = 0, dayOut = 0, stampOut = 0;
    unsigned char varBinOut[6], binOut[4], blobOut[4000];
    int32_t ind[24] = {};

    KxParameterDefinition defs[24] = {
        def(1, 10, KX_IN), def(2, 40, KX_IN), def(3, 2, KX_IN), def(4, 4, KX_IN), def(5, 4, KX_IN), def(6, 8, KX_IN),
        def(7, 8, KX_IN), def(8, 8, KX_IN), def(9, 1, KX_IN), def(10, 6, KX_IN), def(11, 4, KX_IN),
        def(12, static_cast<int16_t>(blob.size()), KX_IN),
        def(1, 10, KX_OUT), def(2, 40, KX_OUT), def(3, 2, KX_OUT), def(4, 4, KX_OUT), def(5, 4, KX_OUT), def(6, 8, KX_OUT),
        def(7, 8, KX_OUT), def(8, 8, KX_OUT), def(9, 4000, KX_OUT), def(10, 6, KX_OUT), def(11, 4, KX_OUT), def(12, 4000, KX_OUT)};
    void* in[12] = {fixedIn, textIn, &i16, &i32, &f4, &f8, &day, &stamp, longText.data(), varBin, bin, blob.data()};
    void* out[12] = {fixedOut, textOut, &i16Out, &i32Out, &f4Out, &f8Out, &dayOut, &stampOut, textBlobOut, varBinOut, binOut, blobOut};
    KxValueBinding b[24];
    for (int k = 0; k < 12; ++k) {
        b[k] = bind(in[k], &ind[k]);
        b[12 + k] = bind(out[k], &ind[12 + k]);
        ind[12 + k] = 77;
    }
    ASSERT_EQ(kxExecuteSP("ECHO_ALL", 24, defs, b), 0) << ::testing::PrintToString(explanations());
    for (int k = 12; k < 24; ++k) EXPECT_EQ(ind[k], 0) << "indicator of output " << k;
    EXPECT_STREQ(fixedOut, "ABC       ");
    EXPECT_STREQ(textOut, textIn);
    EXPECT_EQ(i16Out, i16);
    EXPECT_EQ(i32Out, i32);
    EXPECT_EQ(f4Out, f4);
    EXPECT_EQ(f8Out, f8);
    EXPECT_EQ(dayOut, day);
    EXPECT_EQ(stampOut, stamp);
    EXPECT_EQ(std::string(textBlobOut), longText);
    EXPECT_EQ(std::memcmp(varBinOut, varBin, sizeof varBin), 0);
    EXPECT_EQ(std::memcmp(binOut, bin, sizeof bin), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blobOut), blob.size()), blob);
    // The hostile text went nowhere but into the value.
    EXPECT_EQ(kxExecuteSQL("SELECT 1 FROM items", 0, nullptr), 0);
}

// warn_and_give raises a warning and gives 7 back: the call is a success with explanations (269),
// and the output reaches the caller.
void expectWarningsAndOutputs() {
    int32_t given = 0, givenInd = 5;
    KxParameterDefinition out = def(4, 4, KX_OUT);
    KxValueBinding outBinding = bind(&given, &givenInd);
    EXPECT_EQ(kxExecuteSP("warn_and_give", 1, &out, &outBinding), KX_SUCCESS_WITH_INFO);
    EXPECT_EQ(given, 7);
    EXPECT_EQ(givenInd, 0);
    std::vector<std::string> texts;
    char buf[512];
    for (int32_t n; (n = kxExplain(buf, sizeof buf)) > 0;) texts.emplace_back(buf, static_cast<std::size_t>(n));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("mind this"), std::string::npos);
}

// The procedure bump(INOUT n integer, INOUT s varchar, OUT doubled integer) and its caller's places.
struct Bump {
    int32_t n = 0, doubled = 0;
    char s[21] = "";
    int32_t ind[3] = {};
    Bump(int32_t start, const char* text) : n(start) { std::strncpy(s, text, sizeof s - 1); }
    int32_t call() {
        KxParameterDefinition defs[3] = {def(4, 4, KX_IN_OUT), def(2, 20, KX_IN_OUT), def(4, 4, KX_OUT)};
        KxValueBinding b[3] = {bind(&n, &ind[0]), bind(s, &ind[1]), bind(&doubled, &ind[2])};
        return kxExecuteSP("bump", 3, defs, b);
    }
};

TEST_F(Statements, InOutParametersNullsAndFunctionResults) {
    Bump bump(41, "hi");
    ASSERT_EQ(bump.call(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(bump.n, 42);
    EXPECT_STREQ(bump.s, "hi!");
    EXPECT_EQ(bump.doubled, 84);

    // A null input makes null outputs: indicators set, the caller's buffers left as they were.
    bump.ind[0] = 1;
    bump.n = 5;
    bump.doubled = -7;
    ASSERT_EQ(bump.call(), 0);
    EXPECT_NE(bump.ind[0], 0);
    EXPECT_NE(bump.ind[2], 0);
    EXPECT_EQ(bump.n, 5);
    EXPECT_EQ(bump.doubled, -7);

    // A function's value comes back through RETURNING.
    int32_t x = 21, r = 0, xi = 0, ri = 0;
    KxParameterDefinition fdefs[2] = {def(4, 4, KX_IN), def(4, 4, KX_RESULT)};
    KxValueBinding fb[2] = {bind(&x, &xi), bind(&r, &ri)};
    ASSERT_EQ(kxExecuteSP("twice", 2, fdefs, fb), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(r, 42);
}

// A call made again reuses what the first one prepared; the procedure changing on the server in
// between (made anew, or with other argument types) still gives the new procedure's answer.
TEST_F(Statements, RepeatedCallsFollowTheProcedureAsItChanges) {
    int32_t x = 21, r = 0, xi = 0, ri = 0;
    KxParameterDefinition defs[2] = {def(4, 4, KX_IN), def(4, 4, KX_RESULT)};
    KxValueBinding b[2] = {bind(&x, &xi), bind(&r, &ri)};
    auto call = [&] { return kxExecuteSP("twice", 2, defs, b); };
    for (int32_t n : {1, 2, 3}) {
        x = n;
        ASSERT_EQ(call(), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(r, 2 * n);
    }
    ASSERT_EQ(kxCommit(), 0);
    const std::string conninfo = server.conninfo() + " options='-c search_path=" + schema + "'";
    runSql(conninfo, "DROP FUNCTION twice(integer); CREATE FUNCTION twice(x integer) RETURNS integer LANGUAGE sql AS $$ SELECT x * 3 $$");
    x = 5;
    ASSERT_EQ(call(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(r, 15);
    ASSERT_EQ(kxCommit(), 0);
    runSql(conninfo, "DROP FUNCTION twice(integer); CREATE FUNCTION twice(x bigint) RETURNS bigint LANGUAGE sql AS $$ SELECT x * 4 $$");
    int32_t st = call();
    if (st < 0) {
        // Told once that the call no longer fits the procedure; the next call describes it afresh.
        EXPECT_FALSE(explanations().empty());
        st = call();
    }
    ASSERT_GE(st, 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(r, 20);
    // Other parameter directions for the same name make a statement of their own: here the
    // result's place comes first.
    KxParameterDefinition resultFirst[2] = {def(4, 4, KX_RESULT), def(4, 4, KX_IN)};
    KxValueBinding swapped[2] = {bind(&r, &ri), bind(&x, &xi)};
    x = 2;
    ASSERT_GE(kxExecuteSP("twice", 2, resultFirst, swapped), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(r, 8);
    x = 3;
    ASSERT_GE(call(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(r, 12);
}

TEST_F(Statements, TextsArePaddedOrCutToTheirLength) {
    struct Case {
        int16_t code, length;
        const char* value;
        const char* stored;
        bool cut;  // said among the call's explanations (its status stays 0, as callers rely on)
    } cases[] = {
        {KX_TEXT, 5, "abcdefgh", "abcde", true},    // cut to the definition's length
        {KX_TEXT, 5, "abcde", "abcde", false},      // exactly that long
        {KX_FIXED_TEXT, 10, "ABC", "ABC       ", false},  // padded with blanks to it
        {KX_FIXED_TEXT, 3, "abcdef", "abc", true},
        // Lengths count characters, however many bytes each takes, and never cut one.
        {KX_TEXT, 3, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {KX_TEXT, 40, "\xC3\xBC\xC3\xBC\xC3\xBC", "\xC3\xBC\xC3\xBC\xC3\xBC", false},
        {KX_FIXED_TEXT, 4, "\xC3\xA4" "b", "\xC3\xA4" "b  ", false},
        {KX_FIXED_TEXT, 2, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string value = c.value;
        KxParameterDefinition d = def(c.code, c.length, KX_IN);
        KxValueBinding b = bind(value.data());
        ASSERT_EQ(kxExecuteSP("add_note", 1, &d, &b), 0) << ::testing::PrintToString(explanations());
        const std::vector<std::string> said = explanations();
        if (c.cut) {
            EXPECT_EQ(said, std::vector<std::string>{"The value of parameter #1 was longer than its " +
                                                     std::to_string(c.length) + " characters and was cut to them."});
        } else {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        }
        ASSERT_EQ(kxExecuteSQL("SELECT body, length(body) FROM notes", 0, nullptr), 0);
        char body[64] = "";
        int32_t len = 0;
        KxValueBinding cols[2] = {bind(body), bind(&len)};
        ASSERT_EQ(kxBind(cols), 0);
        ASSERT_EQ(kxFetch(), 0);
        EXPECT_STREQ(body, c.stored);
        int32_t chars = 0;
        for (const char* p = c.stored; *p; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        EXPECT_EQ(len, chars);
        EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
        ASSERT_EQ(kxExecuteImmediate("DELETE FROM notes"), 0);
    }

    // Texts of up to 32,767 characters go whole, whatever bytes their characters take (beyond what a
    // 16-bit count holds); an input text is never cut where its definition did not cut it.
    const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    auto times = [](const std::string& c, int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += c;
        return t;
    };
    for (int16_t code : {KX_TEXT, KX_FIXED_TEXT}) {
        for (const auto& [text, chars] : {std::pair{std::string(32767, 'a'), 32767}, std::pair{times(euro, 11000), 11000},
                                         std::pair{times(smile, 9000), 9000}}) {
            SCOPED_TRACE(std::to_string(code) + ": " + std::to_string(chars) + " characters of " + std::to_string(text.size()) + " bytes");
            std::string value = text;
            KxParameterDefinition d = def(code, 32767, KX_IN);
            KxValueBinding b = bind(value.data());
            ASSERT_EQ(kxExecuteSP("add_note", 1, &d, &b), 0) << ::testing::PrintToString(explanations());
            ASSERT_EQ(kxExecuteSQL("SELECT rtrim(body), length(rtrim(body)), length(body) FROM notes", 0, nullptr), 0)
                << ::testing::PrintToString(explanations());
            std::vector<char> back(text.size() + 1, '#');
            int32_t trimmed = 0, all = 0;
            KxValueBinding cols[3] = {bind(back.data()), bind(&trimmed), bind(&all)};
            const int32_t sizes[3] = {static_cast<int32_t>(back.size()), 0, 0};
            ASSERT_EQ(kxBindSized(cols, sizes), 0);
            ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
            EXPECT_TRUE(std::string(back.data()) == text);
            EXPECT_EQ(trimmed, chars);
            // A fixed text is padded to its length in characters.
            EXPECT_EQ(all, code == KX_FIXED_TEXT ? 32767 : chars);
            ASSERT_EQ(kxExecuteImmediate("DELETE FROM notes"), 0);
        }
    }
}

TEST_F(Statements, ParameterErrorsQueueTheirTexts) {
    int32_t v = 1;
    KxValueBinding b[4] = {bind(&v), bind(&v), bind(&v), bind(&v)};
    KxParameterDefinition three[3] = {def(4, 4, KX_IN), def(4, 4, KX_IN), def(4, 4, KX_IN)};
    EXPECT_EQ(kxExecuteSP("four", 3, three, b), KX_ERR_PARAMETER_COUNT);
    auto texts = explanations();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "The number of supplied parameter values (3) does not match the number defined by the database (4).");

    KxParameterDefinition zero[4] = {def(4, 4, KX_IN), def(4, 0, KX_IN), def(4, 4, KX_IN), def(4, 4, KX_IN)};
    EXPECT_EQ(kxExecuteSP("four", 4, zero, b), KX_ERR_PARAMETER_LENGTH);
    texts = explanations();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "The length of parameter #2 is less than or equal to zero.");

    // Values the database cannot be given are refused with a text, never sent changed.
    double notADay = std::nan(""), farAway = 1e300;
    char longText[4100];
    std::memset(longText, 'q', sizeof longText - 1);
    longText[sizeof longText - 1] = '\0';
    for (double* day : {&notADay, &farAway}) {
        char dText[41] = "";
        KxValueBinding tb[4] = {bind(day), bind(day), bind(dText), bind(dText)};
        KxParameterDefinition showDefs[4] = {def(7, 8, KX_IN), def(8, 8, KX_IN), def(2, 40, KX_OUT), def(2, 40, KX_OUT)};
        EXPECT_LT(kxExecuteSP("show_times", 4, showDefs, tb), 0);
        texts = explanations();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].rfind("The value of parameter #1 cannot be given to the database", 0), 0u) << texts[0];
    }
    KxValueBinding textParam = bind(longText);
    EXPECT_LT(kxExecuteSQL("SELECT length($1::text)", 1, &textParam), 0);
    texts = explanations();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("the text takes more than the 4000 bytes its parameter holds"), std::string::npos) << texts[0];
    // A text given back in the caller's buffer of 20 bytes: seven characters of three bytes each do
    // not fit it, and are refused rather than sent cut.
    char sevenEuros[64] = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
    int32_t n = 1, doubled = 0;
    KxParameterDefinition bumpDefs[3] = {def(4, 4, KX_IN_OUT), def(2, 20, KX_IN_OUT), def(4, 4, KX_OUT)};
    KxValueBinding bumpBindings[3] = {bind(&n), bind(sevenEuros), bind(&doubled)};
    EXPECT_LT(kxExecuteSP("bump", 3, bumpDefs, bumpBindings), 0);
    EXPECT_EQ(explanations().at(0),
              "The value of parameter #2 cannot be given to the database: the text takes more than the 20 bytes its parameter holds");
    EXPECT_EQ(n, 1);
    longText[4000] = '\0';
    ASSERT_EQ(kxExecuteSQL("SELECT length($1::text)", 1, &textParam), 0) << ::testing::PrintToString(explanations());
    int32_t length = 0;
    KxValueBinding lengthCol = bind(&length);
    ASSERT_EQ(kxBind(&lengthCol), 0);
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(length, 4000);

    // A failed call leaves no statement behind: the next one runs.
    KxParameterDefinition four[4] = {def(4, 4, KX_IN), def(4, 4, KX_IN), def(4, 4, KX_IN), def(4, 4, KX_IN)};
    EXPECT_EQ(kxExecuteSP("four", 4, four, b), 0) << ::testing::PrintToString(explanations());
}

TEST_F(Statements, FailingStatementIsExplainedOwnTextFirstThenTheServers) {
    EXPECT_LT(kxExecuteImmediate("INSERT INTO no_such_table VALUES (1)"), 0);
    auto texts = explanations();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("The statement failed: INSERT INTO no_such_table", 0), 0u) << texts[0];
    EXPECT_NE(texts[1].find("no_such_table"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("does not exist"), std::string::npos) << texts[1];
    char buf[64];
    EXPECT_EQ(kxExplain(buf, sizeof buf), 0);

    // A failing statement that carries a password never shows it, in whatever form it is written.
    struct Secret {
        const char* sql;
        const char* shown;
    } secrets[] = {
        {"ALTER ROLE no_such_role PASSWORD 'hunter2''s own'", "ALTER ROLE no_such_role PASSWORD '...'"},
        {"ALTER ROLE no_such_role PASSWORD E'hunter2\\'s own'", "ALTER ROLE no_such_role PASSWORD E'...'"},
        {"ALTER ROLE no_such_role PASSWORD $$hunter2$$", "ALTER ROLE no_such_role PASSWORD $$...$$"},
        {"ALTER ROLE no_such_role PASSWORD $pw$hunter2 'x' $pw$", "ALTER ROLE no_such_role PASSWORD $$...$$"},
        {"ALTER ROLE no_such_role PASSWORD U&'hunter\\0032'", "ALTER ROLE no_such_role PASSWORD U&'...'"},
        {"SELECT 'hunter2'::integer", "SELECT '...'::integer"},
        {"SELECT E'hunter2'::integer -- don't", "SELECT E'...'::integer -- don't"},
        {"SELECT x FROM items WHERE name = 'hunter2' AND id = 42\nAND 1 = 1",
         "SELECT x FROM items WHERE name = '...' AND id = ...\u2026"},
        {"SELECT x FROM items WHERE name = 'hunter2'\r\n  \n", "SELECT x FROM items WHERE name = '...'"},
    };
    for (const auto& c : secrets) {
        SCOPED_TRACE(c.sql);
        EXPECT_LT(kxExecuteImmediate(c.sql), 0);
        texts = explanations();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], std::string("The statement failed: ") + c.shown);
        for (const auto& t : texts) EXPECT_EQ(t.find("hunter"), std::string::npos) << t;
    }
    // Bytes of the statement that are no UTF-8 are shown by their values, as every other explanation
    // shows them; the first 200 characters are shown (not bytes: a two-byte letter counts once), and a
    // cut is marked.
    const std::string longer = "SELECT " + std::string(192, 'x');
    const struct {
        std::string sql, shown;
    } stray[] = {
        {"SELECT * FROM M\xfcller", "SELECT * FROM M\\xFCller"},
        {longer + "\xfc FROM t", longer + "\\xFC\u2026"},
        {longer + "\u00e9 FROM t", longer + "\u00e9\u2026"},
        {longer + "\u00e9", longer + "\u00e9"},
    };
    for (const auto& c : stray) {
        SCOPED_TRACE(c.sql);
        EXPECT_LT(kxExecuteImmediate(c.sql.c_str()), 0);
        texts = explanations();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "The statement failed: " + c.shown);
        for (const auto& t : texts) EXPECT_EQ(utf8::FirstStrayByte(t), std::string::npos) << t;
    }
    // Nor does a value the statement carried, even where the server's own text quotes it.
    char pw[] = "hunter2 and more";
    KxValueBinding pwValue = bind(pw);
    EXPECT_LT(kxExecuteSQL("SELECT $1::text::integer", 1, &pwValue), 0);
    texts = explanations();
    ASSERT_GE(texts.size(), 2u);
    for (const auto& t : texts) EXPECT_EQ(t.find("hunter"), std::string::npos) << t;
    KxParameterDefinition pwDef = def(2, 40, KX_IN);
    EXPECT_LT(kxExecuteSP("refuse", 1, &pwDef, &pwValue), 0);
    texts = explanations();
    ASSERT_GE(texts.size(), 4u) << "own line, message, detail and hint";
    EXPECT_EQ(texts[0], "The call of the procedure 'refuse' failed.");
    for (const auto& t : texts) EXPECT_EQ(t.find("hunter"), std::string::npos) << t;

    EXPECT_LT(kxExecuteSP("no_such_procedure", 0, nullptr, nullptr), 0);
    texts = explanations();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "The call of the procedure 'no_such_procedure' failed.");

    // A warning raised by the server passes as success with explanations.
    EXPECT_EQ(kxRollback(), 0);
    EXPECT_EQ(kxExecuteSP("warn_me", 0, nullptr, nullptr), KX_SUCCESS_WITH_INFO);
    texts = explanations();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("careful now"), std::string::npos);
    // A warning of a call that went well does not repeat the values the call carried either.
    EXPECT_EQ(kxExecuteSP("warn_echo", 1, &pwDef, &pwValue), KX_SUCCESS_WITH_INFO);
    texts = explanations();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "WARNING: looked at ...");
    // ... and the values the procedure gave back still reach the caller.
    expectWarningsAndOutputs();
}

TEST_F(Statements, QueryReadsEveryRowThenNoMoreRows) {
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO items VALUES (1, 'one', 11, 1.25, '2000-01-01', '2000-01-01 12:00:00', 'ab', 4294967297),"
                                 " (2, NULL, NULL, NULL, NULL, NULL, NULL, -1), (3, 'three', -3, 3.5, '1900-03-01', '1900-02-28 06:00:00', 'abcd', 0)"),
              0);
    int32_t from = 1;
    KxValueBinding param = bind(&from);
    ASSERT_EQ(kxExecuteSQL("SELECT id, name, qty, price, born, seen, code, total FROM items WHERE id >= $1 ORDER BY id", 1, &param), 0)
        << ::testing::PrintToString(explanations());
    int32_t id;
    char name[41], code[5];
    int16_t qty;
    double price, born, seen, total;
    int32_t ind[8];
    KxValueBinding cols[8] = {bind(&id, &ind[0]), bind(name, &ind[1]), bind(&qty, &ind[2]), bind(&price, &ind[3]),
                              bind(&born, &ind[4]), bind(&seen, &ind[5]), bind(code, &ind[6]), bind(&total, &ind[7])};
    ASSERT_EQ(kxBind(cols), 0);

    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(qty, 11);
    EXPECT_EQ(price, 1.25);
    EXPECT_EQ(born, 36526.0);
    EXPECT_EQ(seen, 36526.5);
    EXPECT_STREQ(code, "ab  ");
    EXPECT_EQ(total, 4294967297.0);

    std::strcpy(name, "untouched");
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(id, 2);
    EXPECT_NE(ind[1], 0);
    EXPECT_STREQ(name, "untouched") << "a null column leaves the caller's buffer as it was";
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(total, -1.0);

    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(born, 61.0);
    EXPECT_EQ(seen, 60.25);
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
    EXPECT_EQ(kxClose(), 0);
    // Without a statement there are no rows either.
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
}

TEST_F(Statements, TextAndBinaryBlobsAreWrittenAndReadBack) {
    std::string text(3000, 'a');
    text += "'; tail";
    std::string bytes;
    for (int i = 0; i < 2500; ++i) bytes.push_back(static_cast<char>(i * 7));
    int32_t id = 7;
    KxParameterDefinition defs[3] = {def(4, 4, KX_IN), def(9, 1, KX_IN), def(12, static_cast<int16_t>(bytes.size()), KX_IN)};
    KxValueBinding b[3] = {bind(&id), bind(text.data()), bind(bytes.data())};
    ASSERT_EQ(kxExecuteSP("add_doc", 3, defs, b), 0) << ::testing::PrintToString(explanations());
    ASSERT_EQ(kxCommit(), 0);

    ASSERT_EQ(kxExecuteSQL("SELECT body, pic FROM docs WHERE id = 7", 0, nullptr), 0);
    std::vector<char> bodyOut(5000, '#'), picOut(5000, '#');
    int32_t ind[2];
    KxValueBinding cols[2] = {bind(bodyOut.data(), &ind[0]), bind(picOut.data(), &ind[1])};
    const int32_t sizes[2] = {5000, 5000};
    ASSERT_EQ(kxBindSized(cols, sizes), 0);
    ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(std::string(bodyOut.data()), text);
    EXPECT_EQ(std::string(picOut.data(), bytes.size()), bytes);
    EXPECT_EQ(std::count(picOut.begin() + static_cast<std::ptrdiff_t>(bytes.size()), picOut.end(), '\0'),
              static_cast<std::ptrdiff_t>(picOut.size() - bytes.size()))
        << "the buffer's rest is zeros";
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
}

// Bytes read into a buffer, a long value and then a shorter one: the shorter one comes with zeros to
// the end of the buffer, so a caller that reads the buffer as a text finds its end, and nothing of the
// longer value passes for the rest of the shorter one; a value that fills the buffer is cut and said to
// be. The caller can ask which columns come as bytes.
TEST_F(Statements, BytesReadAfterLongerOnesLeaveNothingOfThemBehind) {
    ASSERT_EQ(kxExecuteSQL("SELECT id, name FROM (VALUES (1, 'plain_long_table_name_xyz'::bytea), (2, 'plainer'::bytea), "
                           "(3, repeat('z', 300)::bytea)) AS t(id, name) ORDER BY id",
                           0, nullptr),
              0)
        << ::testing::PrintToString(explanations());
    EXPECT_EQ(kxColumnType(1), KX_INT32);
    EXPECT_EQ(kxColumnType(2), KX_BINARY_BLOB);
    EXPECT_EQ(kxColumnType(3), KX_ERR_PARAMETER_COUNT);
    EXPECT_EQ(kxColumnType(0), KX_ERR_PARAMETER_COUNT);
    int32_t id = 0, ind[2] = {};
    char name[KX_UNSIZED_OUTPUT + 8];
    std::memset(name, '#', sizeof name);
    KxValueBinding cols[2] = {bind(&id, &ind[0]), bind(name, &ind[1])};
    ASSERT_EQ(kxBind(cols), 0);
    ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
    EXPECT_STREQ(name, "plain_long_table_name_xyz");
    ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
    EXPECT_STREQ(name, "plainer") << "never the longer value's rest";
    ASSERT_EQ(kxFetch(), KX_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(name, KX_UNSIZED_OUTPUT), std::string(KX_UNSIZED_OUTPUT, 'z'));
    EXPECT_EQ(std::string(name + KX_UNSIZED_OUTPUT, 8), std::string(8, '#')) << "nothing past the buffer";
    EXPECT_EQ(kxClose(), 0);
    EXPECT_EQ(kxColumnType(1), KX_ERR_PARAMETER_COUNT) << "no statement, no columns";
}

// A long text cut to its buffer ends between two characters, also when the connection's texts come in
// another encoding (here Latin-1, set by the caller: the driver follows it and gives them as UTF-8).
TEST_F(Statements, ALongTextIsCutToItsBufferBetweenCharactersOrAsBytes) {
    struct Case {
        const char* encoding;
        const char* sql;
        std::string kept;
    } cases[] = {
        {"UTF8", "SELECT 'ab' || repeat(chr(8364), 40)", "ab" + [] {
             std::string euros;
             for (int i = 0; i < 32; ++i) euros += "\xE2\x82\xAC";
             return euros;
         }()},
        {"LATIN1", "SELECT 'ninechars' || repeat(chr(165), 4000)", "ninechars" + [] {
             std::string yens;
             for (int i = 0; i < 45; ++i) yens += "\xC2\xA5";
             return yens;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        ASSERT_EQ(kxExecuteImmediate((std::string("SET client_encoding TO '") + c.encoding + "'").c_str()), 0);
        ASSERT_EQ(kxExecuteSQL(c.sql, 0, nullptr), 0) << ::testing::PrintToString(explanations());
        std::vector<char> out(101, '#');
        KxValueBinding col = bind(out.data());
        const int32_t size = 100;
        ASSERT_EQ(kxBindSized(&col, &size), 0);
        EXPECT_EQ(kxFetch(), KX_SUCCESS_WITH_INFO) << "the cut is told";
        EXPECT_EQ(std::string(out.data()), c.kept);
        EXPECT_EQ(out[100], '#') << "nothing past the buffer";
        EXPECT_EQ(kxClose(), 0);
    }
    ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'UTF8'"), 0);
}

// A database in another encoding than UTF-8, whose server, asked for UTF-8, refuses a statement's rows
// once one text of them cannot be converted: one that keeps its texts as bytes (SQL_ASCII), and one of
// WIN1252 holding a byte that stands for no character (0x81). Its rows come, its texts as UTF-8; the
// value that cannot be converted is named with its column like any value that cannot be read, and the
// row after it comes. It is sent only texts it can hold, in its own encoding.
TEST_F(Statements, ADatabaseOfAnotherEncodingGivesItsRowsAndNamesTheTextsThatCannotBeConverted) {
    const struct {
        const char* encoding;
        const char* bad;         // a text it holds that has no UTF-8 form, in hex
        const char* said;        // how the gateway names it
        bool refuses;            // a UTF-8 text it cannot hold is not sent
        const char* good;        // a text it holds
        const char* length;      // what the server counts in it
        const char* serverBytes;  // and how it keeps it
    } cases[] = {
        {"SQL_ASCII", "4dfc6c6c6572", "bytes that are no UTF-8 text (0xFC at byte 2)", false, "M\u00fcller \u20ac", "11",
         "4dc3bc6c6c657220e282ac"},
        {"WIN1252", "4d816c6c6572", "bytes of the database's encoding WIN1252 with no UTF-8 equivalent (0x81 at byte 2)",
         true, "M\u00fcller \u20ac", "8", "4dfc6c6c65722080"},
        // An encoding with accents of their own, which come back after their letters as they were sent.
        {"WIN1258", "4d816c6c6572", "bytes of the database's encoding WIN1258 with no UTF-8 equivalent (0x81 at byte 2)",
         true, "Me\u0301ller \u20ac", "9", "4d65ec6c6c65722080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string db = schema + "_encoded";
        runSql(server.conninfo(), "CREATE DATABASE " + db + " ENCODING '" + c.encoding +
                                      "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
        if (HasFatalFailure()) return;
        struct Drop {
            std::string conninfo, db;
            ~Drop() { runSql(conninfo, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)"); }
        } drop{server.conninfo(), db};
        profile::writeEntry("Databases", "KXENCODED",
                            "plainuser^plainpw;LOCAL;SY;host=" + server.socketDir + " port=" + server.port + " dbname=" + db +
                                " user=%s password=%s",
                            iniFile);
        ASSERT_EQ(kxDetach(), 0);
        ASSERT_EQ(attach("KXENCODED", &user, &pw), 0) << ::testing::PrintToString(explanations());
        ASSERT_EQ(kxExecuteSQL(("SELECT id, name FROM (VALUES (1, 'plain'), (2, convert_from(decode('" + std::string(c.bad) +
                                "', 'hex'), '" + c.encoding + "')), (3, 'M\u00fcller \u20ac')) AS t(id, name) ORDER BY id")
                                   .c_str(),
                               0, nullptr),
                  0)
            << ::testing::PrintToString(explanations());
        int32_t id = 0, ind[2] = {};
        char name[41] = "";
        KxValueBinding cols[2] = {bind(&id, &ind[0]), bind(name, &ind[1])};
        ASSERT_EQ(kxBind(cols), 0);
        ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
        EXPECT_STREQ(name, "plain");
        ASSERT_EQ(kxFetch(), KX_ERR_ROW_NOT_CONVERTED);
        EXPECT_EQ(id, 2) << "the row's other values are given";
        EXPECT_EQ(ind[1], 1);
        EXPECT_EQ(explanations(),
                  std::vector<std::string>{std::string("Column 2 (name) of the row could not be converted: ") + c.said + "."});
        ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(ind[1], 0);
        EXPECT_STREQ(name, "M\u00fcller \u20ac");
        EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
        EXPECT_EQ(kxClose(), 0);
        // A text of bytes that are no UTF-8 is not sent, as a server of UTF-8 would refuse it; nor one
        // the database has no characters for; UTF-8 it holds is, and kept in the database's encoding.
        char latin1[] = "M\xfcller";
        KxValueBinding param = bind(latin1);
        EXPECT_EQ(kxExecuteSQL("SELECT length($1::text)", 1, &param), KX_ERR_ROW_NOT_CONVERTED);
        std::string said = ::testing::PrintToString(explanations());
        EXPECT_NE(said.find("Value 1 of the statement is no UTF-8 text (0xFC at byte 2)."), std::string::npos) << said;
        EXPECT_EQ(said.find("keeps its texts as bytes") != std::string::npos, std::string(c.encoding) == "SQL_ASCII") << said;
        const std::string cannotHold = std::string("holds a character the database's encoding ") + c.encoding + " cannot hold";
        if (c.refuses) {
            char cyrillic[] = "M\u00fc\u0416";
            param = bind(cyrillic);
            EXPECT_EQ(kxExecuteSQL("SELECT length($1::text)", 1, &param), KX_ERR_ROW_NOT_CONVERTED);
            said = ::testing::PrintToString(explanations());
            EXPECT_NE(said.find("Value 1 of the statement " + cannotHold + " (U+0416 at byte 4)."), std::string::npos) << said;
            EXPECT_LT(kxExecuteImmediate("SELECT '\u0416'"), 0) << "nor a statement text";
            said = ::testing::PrintToString(explanations());
            EXPECT_NE(said.find("The statement text " + cannotHold + " (U+0416 at byte 9)."), std::string::npos) << said;
        }
        std::string utf8 = c.good;
        param = bind(utf8.data());
        ASSERT_EQ(kxExecuteSQL("SELECT length($1::text), encode(convert_to($1::text, current_setting('server_encoding')), 'hex'), "
                               "$1::text || ' \u00e0'",
                               1, &param),
                  0)
            << ::testing::PrintToString(explanations());
        int32_t length = 0;
        char bytes[41] = "", back[41] = "";
        KxValueBinding three[3] = {bind(&length), bind(bytes), bind(back)};
        ASSERT_EQ(kxBind(three), 0);
        ASSERT_EQ(kxFetch(), 0);
        EXPECT_EQ(std::to_string(length), c.length);
        EXPECT_STREQ(bytes, c.serverBytes);
        EXPECT_EQ(std::string(back), std::string(c.good) + " \u00e0")
            << "the value and the statement's text both come back as they went";
        EXPECT_EQ(kxClose(), 0);
        ASSERT_EQ(kxDetach(), 0);
    }
}

TEST_F(Statements, CommitKeepsRollbackDropsDetachCommits) {
    auto add = [](int32_t id, const char* name) {
        KxParameterDefinition defs[2] = {def(4, 4, KX_IN), def(2, 40, KX_IN)};
        KxValueBinding b[2] = {bind(&id), bind(const_cast<char*>(name))};
        return kxExecuteSP("add_item", 2, defs, b);
    };
    ASSERT_EQ(add(1, "kept"), 0);
    ASSERT_EQ(kxCommit(), 0);
    ASSERT_EQ(add(2, "dropped"), 0);
    ASSERT_EQ(kxRollback(), 0);
    ASSERT_EQ(add(3, "kept by detach"), 0);
    ASSERT_EQ(kxDetach(), 0);
    EXPECT_EQ(countRows("items"), 2);
    // Attaching again while attached detaches first, and so commits too.
    ASSERT_EQ(add(5, "kept by a new attach"), 0);
    ASSERT_EQ(attach("KXPLAIN", &user, &pw), 0);
    EXPECT_EQ(countRows("items"), 3);
    ASSERT_EQ(kxExecuteImmediate("DELETE FROM items WHERE id = 5"), 0);
    ASSERT_EQ(kxCommit(), 0);

    ASSERT_EQ(kxExecuteSQL("SELECT id FROM items ORDER BY id", 0, nullptr), 0);
    int32_t id = 0;
    KxValueBinding col = bind(&id);
    ASSERT_EQ(kxBind(&col), 0);
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);

    // A check put off to the commit fails there, naming the row of an earlier statement: the values
    // the caller gave that statement are not shown by the commit's explanation either.
    ASSERT_EQ(kxExecuteImmediate("CREATE TABLE codes (code varchar(40) UNIQUE DEFERRABLE INITIALLY DEFERRED)"), 0);
    ASSERT_EQ(kxCommit(), 0);
    char code[] = "hunter2 secret";
    KxValueBinding codeValue = bind(code);
    ASSERT_EQ(kxExecuteSQL("INSERT INTO codes VALUES ($1)", 1, &codeValue), 0);
    ASSERT_EQ(kxExecuteSQL("INSERT INTO codes VALUES ($1)", 1, &codeValue), 0);
    EXPECT_LT(kxCommit(), 0);
    auto texts = explanations();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0].find("codes_code_key"), std::string::npos) << texts[0];
    for (const auto& t : texts) EXPECT_EQ(t.find("hunter"), std::string::npos) << t;
    EXPECT_EQ(countRows("codes"), 0);
}

TEST_F(Statements, FailedStatementUndoesOnlyItselfAndTheTransactionGoesOn) {
    auto add = [](int32_t id) {
        KxParameterDefinition defs[2] = {def(4, 4, KX_IN), def(2, 40, KX_IN)};
        const char* name = "row";
        KxValueBinding b[2] = {bind(&id), bind(const_cast<char*>(name))};
        return kxExecuteSP("add_item", 2, defs, b);
    };
    // Each failure stands first in its transaction once and after other work once: neither the
    // work before it nor the statements after it are touched, and none of its own rows stay.
    const std::function<int32_t()> failures[] = {
        [] { return kxExecuteImmediate("INSERT INTO items (id, name) VALUES (100, 'half'), (1, 'duplicate')"); },
        [] { return kxExecuteImmediate("INSERT INTO no_such_table VALUES (1)"); },
        [] { return kxExecuteImmediate("SELEC 1"); },
        [] { return kxExecuteSQL("SELECT no_such_column FROM items", 0, nullptr); },
        [] { return kxExecuteSQL("SELECT 1 / (id - id) FROM items", 0, nullptr); },
        [&] { return add(1); },
        [] { return kxExecuteSP("no_such_procedure", 0, nullptr, nullptr); },
    };
    ASSERT_EQ(add(1), 0);
    ASSERT_EQ(kxCommit(), 0);
    int32_t next = 2;
    for (const auto& fail : failures) {
        for (bool first : {true, false}) {
            SCOPED_TRACE(testing::Message() << "failure " << (&fail - failures) << (first ? " first" : " after work"));
            if (!first) {
                ASSERT_EQ(add(next++), 0);
            }
            ASSERT_LT(fail(), 0);
            EXPECT_FALSE(explanations().empty());
            ASSERT_EQ(add(next++), 0) << ::testing::PrintToString(explanations());
            ASSERT_EQ(kxCommit(), 0) << ::testing::PrintToString(explanations());
        }
    }
    EXPECT_EQ(countRows("items"), next - 1);
    EXPECT_EQ(countRows("items WHERE id = 100"), 0);

    // A long transaction: failures fall on every place of the savepoints' runs (the first of a run,
    // inside one, right after one was released), twice in a row too; each undoes only itself.
    for (int k = 0; k < 150; ++k) {
        SCOPED_TRACE(testing::Message() << "long transaction, statement " << k);
        if (k % 7 == 3 || k % 31 == 0 || k % 33 == 1) {
            ASSERT_LT(add(1), 0);  // row 1 is there already
            continue;
        }
        ASSERT_EQ(add(next++), 0) << ::testing::PrintToString(explanations());
    }
    ASSERT_EQ(kxCommit(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(countRows("items"), next - 1);

    // A rollback still takes back the whole transaction, failed statements or not.
    ASSERT_EQ(add(next), 0);
    EXPECT_LT(add(next), 0);
    ASSERT_EQ(add(next + 1), 0);
    ASSERT_EQ(kxRollback(), 0);
    EXPECT_EQ(countRows("items"), next - 1);
}

TEST_F(Statements, ResultValuesNeverRunPastTheirBuffers) {
    // Each value lands in a buffer with a guard after the room it was given; the guard stays.
    struct Case {
        const char* what;
        const char* sql;
        int32_t size;        // declared with kxBindSized; 0: plain kxBind
        std::size_t room;    // bytes the buffer holds
        int32_t status;
        std::string value;   // what the caller finds (a text up to its NUL)
    } cases[] = {
        {"unsized text, fits", "SELECT repeat('a', 255)", 0, KX_UNSIZED_OUTPUT, 0, std::string(255, 'a')},
        {"unsized text, cut", "SELECT repeat('a', 3000)", 0, KX_UNSIZED_OUTPUT, KX_SUCCESS_WITH_INFO, std::string(255, 'a')},
        {"unsized character, cut", "SELECT repeat('b', 300)::character", 0, KX_UNSIZED_OUTPUT, 0, "b"},
        {"text cut to a declared size", "SELECT repeat('c', 40)", 10, 10, KX_SUCCESS_WITH_INFO, std::string(9, 'c')},
        {"a character is never split", "SELECT repeat('\u00e4', 10)", 6, 6, KX_SUCCESS_WITH_INFO, "\u00e4\u00e4"},
        {"varchar(40) at its length", "SELECT repeat('d', 40)::varchar(40)", 0, 41, 0, std::string(40, 'd')},
        {"char(4) into a smaller buffer", "SELECT 'ab'::char(4)", 3, 3, 0, "ab"},
        {"char(4) cut", "SELECT 'abcd'::char(4)", 3, 3, KX_SUCCESS_WITH_INFO, "ab"},
        {"bytes, cut", "SELECT decode(repeat('ff', 300), 'hex')", 0, KX_UNSIZED_OUTPUT, KX_SUCCESS_WITH_INFO,
         std::string(KX_UNSIZED_OUTPUT, '\xff')},
        {"bytes of a declared size", "SELECT decode('0102030405', 'hex')", 3, 3, KX_SUCCESS_WITH_INFO, "\x01\x02\x03"},
        // A declared length counts characters: a buffer sized by the declaration (kxBind) gets its bytes,
        // cut between characters; one with room for its characters (kxBindSized) gets them whole.
        {"varchar(4) of 2-byte characters, by the declaration", "SELECT repeat('\u00fc', 4)::varchar(4)", 0, 5,
         KX_SUCCESS_WITH_INFO, "\u00fc\u00fc"},
        {"varchar(4) of 4-byte characters, by the declaration", "SELECT repeat('\U0001F600', 4)::varchar(4)", 0, 5,
         KX_SUCCESS_WITH_INFO, "\U0001F600"},
        {"varchar(4) of 2-byte characters, sized", "SELECT repeat('\u00fc', 4)::varchar(4)", 17, 17, 0,
         "\u00fc\u00fc\u00fc\u00fc"},
        {"varchar(4) of 4-byte characters, sized", "SELECT repeat('\U0001F600', 4)::varchar(4)", 17, 17, 0,
         "\U0001F600\U0001F600\U0001F600\U0001F600"},
        {"char(4) of 3-byte characters, sized", "SELECT repeat('\u20ac', 3)::char(4)", 17, 17, 0, "\u20ac\u20ac\u20ac "},
        {"char(4) of 3-byte characters, by the declaration", "SELECT repeat('\u20ac', 3)::char(4)", 0, 5,
         KX_SUCCESS_WITH_INFO, "\u20ac"},
        // Longer than a counted text holds: the whole of it all the same.
        {"varchar(9000) of 4-byte characters, sized", "SELECT repeat('\U0001F600', 9000)::varchar(9000)", 36001, 36001, 0,
         [] { std::string t; for (int i = 0; i < 9000; ++i) t += "\U0001F600"; return t; }()},
        {"varchar(9000) by the declaration", "SELECT repeat('\U0001F600', 9000)::varchar(9000)", 0, 9001,
         KX_SUCCESS_WITH_INFO, [] { std::string t; for (int i = 0; i < 2250; ++i) t += "\U0001F600"; return t; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(kxExecuteSQL(c.sql, 0, nullptr), 0) << ::testing::PrintToString(explanations());
        std::vector<char> buffer(c.room + 16, '#');
        int32_t ind = 0;
        KxValueBinding b = bind(buffer.data(), &ind);
        ASSERT_EQ(c.size ? kxBindSized(&b, &c.size) : kxBind(&b), 0);
        EXPECT_EQ(kxFetch(), c.status);
        const bool bytes = std::string(c.sql).find("decode") != std::string::npos;
        EXPECT_EQ(bytes ? std::string(buffer.data(), c.value.size()) : std::string(buffer.data()), c.value);
        EXPECT_EQ(std::string(buffer.data() + c.room, 16), std::string(16, '#'));
        auto texts = explanations();
        if (c.status == KX_SUCCESS_WITH_INFO) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], "The value of column #1 was longer than the " + std::to_string(c.room) +
                                    " bytes of its buffer and was cut to fit.");
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{});
        }
        EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
    }

    // Every row that is cut says so; the explanation waits once per column.
    ASSERT_EQ(kxExecuteSQL("SELECT repeat('e', n) FROM generate_series(299, 301) AS n", 0, nullptr), 0);
    char text[KX_UNSIZED_OUTPUT + 1];
    text[KX_UNSIZED_OUTPUT] = '#';
    KxValueBinding b = bind(text);
    ASSERT_EQ(kxBind(&b), 0);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(kxFetch(), KX_SUCCESS_WITH_INFO);
    EXPECT_EQ(text[KX_UNSIZED_OUTPUT], '#');
    EXPECT_EQ(explanations().size(), 1u);

    // A buffer too small for a number is refused before any row is read.
    ASSERT_EQ(kxExecuteSQL("SELECT 1::integer, 'x'", 0, nullptr), 0);
    int32_t number = 0;
    KxValueBinding two[2] = {bind(&number), bind(text)};
    const int32_t tooSmall[2] = {2, 8};
    EXPECT_EQ(kxBindSized(two, tooSmall), KX_ERR_PARAMETER_LENGTH);
    EXPECT_EQ(explanations(), std::vector<std::string>{"The buffer of column #1 holds 2 bytes, too few for its value of 4 bytes."});

    // Procedure outputs keep to their definitions: a text blob of length 10 gets 10 bytes and a NUL.
    int32_t n = 50;
    char out[11 + 16];
    std::memset(out, '#', sizeof out);
    KxParameterDefinition defs[2] = {def(4, 4, KX_IN), def(9, 10, KX_RESULT)};
    KxValueBinding ob[2] = {bind(&n), bind(out)};
    EXPECT_EQ(kxExecuteSP("long_text", 2, defs, ob), KX_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(out), std::string(10, 'x'));
    EXPECT_EQ(std::string(out + 11, 16), std::string(16, '#'));
    EXPECT_EQ(explanations(), std::vector<std::string>{"The value of output parameter #2 was longer than the 11 bytes of its buffer and was cut to fit."});
}

TEST_F(Statements, DateAndTimeConversionsMatchTheCalendar) {
    struct Case {
        double serial;
        const char* date;
        const char* stamp;
    } cases[] = {
        {36526.5, "2000-01-01", "2000-01-01 12:00:00"},
        {2.0, "1900-01-01", "1900-01-01 00:00:00"},
        {60.0, "1900-02-28", "1900-02-28 00:00:00"},
        {61.0, "1900-03-01", "1900-03-01 00:00:00"},
        {0.0, "1899-12-30", "1899-12-30 00:00:00"},
        {45000.999999, "2023-03-15", "2023-03-15 24:00:00"},
        {45000.25 + 1.0 / 86400 * 0.4, "2023-03-15", "2023-03-15 06:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        double d = c.serial, t = c.serial;
        char dText[41] = "", tText[41] = "";
        KxParameterDefinition defs[4] = {def(7, 8, KX_IN), def(8, 8, KX_IN), def(2, 40, KX_OUT), def(2, 40, KX_OUT)};
        KxValueBinding b[4] = {bind(&d), bind(&t), bind(dText), bind(tText)};
        ASSERT_EQ(kxExecuteSP("show_times", 4, defs, b), 0) << ::testing::PrintToString(explanations());
        EXPECT_STREQ(dText, c.date);
        // The server reads hour 24 as midnight of the next day.
        if (std::string(c.stamp).find(" 24:") == std::string::npos) {
            EXPECT_STREQ(tText, c.stamp);
        } else {
            EXPECT_STREQ(tText, "2023-03-16 00:00:00");
        }

        // And back: the date alone, and the date with its time.
        double dOut = -1, tOut = -1;
        KxParameterDefinition back[3] = {def(2, 40, KX_IN), def(7, 8, KX_OUT), def(8, 8, KX_OUT)};
        KxValueBinding bb[3] = {bind(const_cast<char*>(c.stamp)), bind(&dOut), bind(&tOut)};
        if (std::string(c.stamp).find(" 24:") != std::string::npos) continue;
        ASSERT_EQ(kxExecuteSP("give_times", 3, back, bb), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(dOut, std::trunc(c.serial));
        EXPECT_NEAR(tOut, c.serial, 0.5 / 86400);
    }
}

// The day serial of a date and time as the scheduler's dates write it: days from 30 December 1899,
// the time of day added away from zero (29 December 1899 6:00 is -1.25).
double daySerial(int y, int m, int d, int hh, int mi, int ss) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    const double day = std::floor(static_cast<double>(timegm(&tm)) / 86400.0) + 25569.0;
    const double time = (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
    return day < 0 ? day - time : day + time;
}

// Dates from the first the gateway takes (year 1) to the last, on both sides of 30 December 1899: a
// serial given to the server is the date and time the scheduler means, the server's value comes back as
// the same serial (so what the gateway fetches it can send back), and a zone of offset 0 leaves it as it
// is. A serial that rounds past 31 December 9999 23:59:59 is refused, never stored as year 10000.
TEST_F(Statements, DatesFromTheYear1To9999MeanTheSameBothWays) {
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case {
        int y, m, d, hh, mi, ss;
        const char* text;
    } cases[] = {
        {1, 1, 1, 0, 0, 0, "0001-01-01 00:00:00"},        {1, 1, 1, 12, 0, 0, "0001-01-01 12:00:00"},
        {1, 1, 1, 23, 59, 59, "0001-01-01 23:59:59"},      {100, 1, 1, 12, 1, 0, "0100-01-01 12:01:00"},
        {100, 1, 1, 0, 0, 0, "0100-01-01 00:00:00"},      {100, 1, 1, 23, 59, 59, "0100-01-01 23:59:59"},
        {1000, 6, 15, 6, 30, 0, "1000-06-15 06:30:00"},    {1582, 10, 15, 12, 0, 0, "1582-10-15 12:00:00"},
        {1800, 1, 1, 12, 1, 0, "1800-01-01 12:01:00"},     {1899, 12, 29, 0, 0, 0, "1899-12-29 00:00:00"},
        {1899, 12, 29, 6, 0, 0, "1899-12-29 06:00:00"},    {1899, 12, 29, 18, 0, 0, "1899-12-29 18:00:00"},
        {1899, 12, 30, 0, 0, 0, "1899-12-30 00:00:00"},    {1899, 12, 30, 11, 59, 0, "1899-12-30 11:59:00"},
        {1899, 12, 31, 12, 0, 0, "1899-12-31 12:00:00"},   {1900, 2, 28, 23, 59, 59, "1900-02-28 23:59:59"},
        {1900, 3, 1, 0, 0, 1, "1900-03-01 00:00:01"},      {2000, 2, 29, 23, 59, 59, "2000-02-29 23:59:59"},
        {9999, 12, 31, 23, 59, 59, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double serial = daySerial(c.y, c.m, c.d, c.hh, c.mi, c.ss);
        KxValueBinding param = bind(&serial);
        ASSERT_EQ(kxExecuteSQL("SELECT $1::timestamp, to_char($1::timestamp, 'YYYY-MM-DD HH24:MI:SS'), $1::date", 1, &param), 0)
            << ::testing::PrintToString(explanations());
        double back = 0, day = 0;
        char text[41] = "";
        KxValueBinding cols[3] = {bind(&back), bind(text), bind(&day)};
        ASSERT_EQ(kxBind(cols), 0);
        ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
        EXPECT_STREQ(text, c.text) << "the server holds the date the serial means";
        EXPECT_EQ(back, serial) << "and gives back the same serial";
        EXPECT_EQ(day, std::trunc(serial)) << "the whole part is the day";
        for (int32_t mode : {0, 1}) {
            double out = 0;
            // Serial 0 is no date to the conversion; its callers keep it as it is.
            ASSERT_EQ(kxDateTimeTz(serial, &out, mode, "UTC0"), serial == 0 ? -1 : 0);
            if (serial != 0) {
                EXPECT_EQ(out, serial) << "a zone of offset 0 changes nothing (mode " << mode << ")";
            }
        }
    }
    EXPECT_EQ(kxClose(), 0);
    // What the server holds of year 1 comes back and goes again.
    ASSERT_EQ(kxExecuteSQL("SELECT timestamp '0001-01-01 12:00'", 0, nullptr), 0) << ::testing::PrintToString(explanations());
    double fetched = 0;
    KxValueBinding col = bind(&fetched);
    ASSERT_EQ(kxBind(&col), 0);
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_EQ(fetched, -693593.5);
    KxValueBinding param = bind(&fetched);
    ASSERT_EQ(kxExecuteSQL("SELECT to_char($1::timestamp, 'YYYY-MM-DD HH24:MI:SS')", 1, &param), 0)
        << ::testing::PrintToString(explanations());
    char text[41] = "";
    KxValueBinding textCol = bind(text);
    ASSERT_EQ(kxBind(&textCol), 0);
    ASSERT_EQ(kxFetch(), 0);
    EXPECT_STREQ(text, "0001-01-01 12:00:00");
    EXPECT_EQ(kxClose(), 0);
    for (double outside : {2958465.999999, 2958466.0, -693594.0, -693594.5}) {
        SCOPED_TRACE(outside);
        KxValueBinding refused = bind(&outside);
        EXPECT_EQ(kxExecuteSQL("SELECT $1::timestamp", 1, &refused), KX_ERR_ROW_NOT_CONVERTED);
        const auto said = explanations();
        EXPECT_NE(::testing::PrintToString(said).find("outside the years 1 to 9999"), std::string::npos)
            << ::testing::PrintToString(said);
    }
}

// A row with a value the driver's forms do not hold is read all the same: its other columns are
// given, the value is named, and the rows after it follow. A year after 9999 is a date like any
// other on the way in.
TEST_F(Statements, ARowWithAValueThatCannotBeConvertedIsNamedAndTheRowsAfterItFollow) {
    ASSERT_EQ(kxExecuteSQL("SELECT id, stamp, name FROM (VALUES (1, timestamp '2030-01-14 18:00', 'first'), "
                           "(2, timestamp 'infinity', 'second'), (3, timestamp '10000-01-01 12:00', 'third'), "
                           "(4, timestamp '-infinity', 'fourth'), (5, timestamp '214748-01-01', 'fifth'), "
                           "(6, timestamp '1800-01-01 12:01', 'sixth')) AS t(id, stamp, name) ORDER BY id",
                           0, nullptr),
              0)
        << ::testing::PrintToString(explanations());
    int32_t id = 0, ind[3] = {};
    double stamp = 0;
    char name[41] = "";
    KxValueBinding cols[3] = {bind(&id, &ind[0]), bind(&stamp, &ind[1]), bind(name, &ind[2])};
    ASSERT_EQ(kxBind(cols), 0);
    struct Row {
        int32_t status;
        double stamp;  // -1: not converted
        const char* name;
        const char* said;
    } rows[] = {
        {0, daySerial(2030, 1, 14, 18, 0, 0), "first", nullptr},
        {KX_ERR_ROW_NOT_CONVERTED, -1, "second", "Column 2 (stamp) of the row could not be converted: 'infinity'."},
        {0, daySerial(10000, 1, 1, 12, 0, 0), "third", nullptr},
        {KX_ERR_ROW_NOT_CONVERTED, -1, "fourth", "Column 2 (stamp) of the row could not be converted: '-infinity'."},
        {KX_ERR_ROW_NOT_CONVERTED, -1, "fifth",
         "Column 2 (stamp) of the row could not be converted: '214748-01-01 00:00:00'."},
        {0, daySerial(1800, 1, 1, 12, 1, 0), "sixth", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        stamp = 12345;
        ASSERT_EQ(kxFetch(), r.status);
        EXPECT_STREQ(name, r.name) << "the row's other values are given";
        if (r.said) {
            EXPECT_EQ(ind[1], 1);
            EXPECT_EQ(stamp, 12345) << "nothing is written for the value";
            EXPECT_EQ(explanations(), std::vector<std::string>{r.said});
        } else {
            EXPECT_EQ(ind[1], 0);
            EXPECT_EQ(stamp, r.stamp);
        }
    }
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
    EXPECT_EQ(kxClose(), 0);
}

TEST_F(Statements, InformixModeReturnsOutputsAsARow) {
    kxDetach();
    ASSERT_EQ(attach("KXINFORMIX", &user, &pw), 0) << ::testing::PrintToString(explanations());
    Bump bump(9, "ok");
    ASSERT_EQ(bump.call(), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(bump.n, 10);
    EXPECT_STREQ(bump.s, "ok!");
    EXPECT_EQ(bump.doubled, 20);
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
    EXPECT_EQ(kxClose(), 0);

    // Warnings beside the row: 269, explained, and the outputs delivered all the same.
    expectWarningsAndOutputs();
}

TEST_F(Statements, ServerGoingAwayGivesAStatusAndAnExplanation) {
    PrivateCluster cluster;
    std::string why;
    if (!cluster.start(why)) GTEST_FAIL() << why;
    profile::writeEntry("Databases", "KXGONE",
                        ";LOCAL;SY;host=" + cluster.socket() + " port=" + cluster.port() + " dbname=postgres user=kxtest", iniFile);
    kxDetach();
    ASSERT_EQ(attach("KXGONE"), 0) << ::testing::PrintToString(explanations());
    ASSERT_EQ(kxExecuteImmediate("CREATE TABLE t (x integer)"), 0);
    cluster.stop();

    EXPECT_LT(kxExecuteImmediate("INSERT INTO t VALUES (1)"), 0);
    EXPECT_FALSE(explanations().empty());
    int32_t v = 1;
    KxParameterDefinition d = def(4, 4, KX_IN);
    KxValueBinding b = bind(&v);
    EXPECT_LT(kxExecuteSP("anything", 1, &d, &b), 0);
    EXPECT_FALSE(explanations().empty());
    EXPECT_LT(kxExecuteSQL("SELECT x FROM t", 0, nullptr), 0);
    EXPECT_FALSE(explanations().empty());
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS) << "a failed query leaves no rows to read";
    EXPECT_LT(kxCommit(), 0) << "the work of the lost conversation was not committed";
    EXPECT_FALSE(explanations().empty());
    // Detaching ends the lost conversation; the gateway can attach elsewhere afterwards.
    kxDetach();
    EXPECT_EQ(kxDetach(), 0);
    EXPECT_EQ(attach("KXPLAIN", &user, &pw), 0);
}

}  // namespace
