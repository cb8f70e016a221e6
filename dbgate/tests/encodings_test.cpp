// Texts written through the gateway to databases of other encodings than UTF-8, as one text and as a
// text blob: every character a code of the encoding reads as is kept as the server's own conversion
// of it and read back as itself; a character the server would keep as another is refused unsent; the
// table stays readable to every client of UTF-8.
#include "fixture.h"
#include "server_codes.h"

#include "profile/profile.h"

#include <libpq-fe.h>

#include <map>
#include <set>

using namespace dbtest;

namespace {

KxParameterDefinition def(int16_t code, int16_t length, int16_t direction) {
    return KxParameterDefinition{code, length, 1, direction};
}

// A libpq connection of the test's own, its texts UTF-8.
class Client {
public:
    explicit Client(const std::string& conninfo) : pg_(PQconnectdb(conninfo.c_str())) {
        EXPECT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_);
        PQsetClientEncoding(pg_, "UTF8");
    }
    ~Client() { PQfinish(pg_); }
    // The rows of a statement; a failure fails the test (and gives none), unless `failure` is to hold it.
    std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& params = {},
                                               std::string* failure = nullptr) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        PGresult* r = params.empty() ? PQexec(pg_, sql.c_str())
                                     : PQexecParams(pg_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                                    nullptr, nullptr, 0);
        std::vector<std::vector<std::string>> out;
        const auto st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
            if (failure) *failure = PQresultErrorMessage(r);
            else ADD_FAILURE() << PQresultErrorMessage(r);
        }
        for (int i = 0; st == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
            out.emplace_back();
            for (int j = 0; j < PQnfields(r); ++j) out.back().emplace_back(PQgetvalue(r, i, j), PQgetlength(r, i, j));
        }
        PQclear(r);
        return out;
    }

private:
    PGconn* pg_;
};

// The code point of a UTF-8 character.
unsigned codePoint(const std::string& s) {
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    return s.size() == 2   ? (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu)
           : s.size() == 3 ? (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu)
                           : (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
}

// A database of its own in the encoding for each case, with the schema the case gives, attached
// through the entry KXOWN; dropped again at the end.
class Encodings : public Gateway {
protected:
    void TearDown() override {
        kxDetach();
        for (const auto& db : made_) runSql(server.conninfo(), "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
        Gateway::TearDown();
    }
    // Makes and attaches the database; gives its libpq connection string.
    std::string attachOwn(const std::string& encoding, const std::string& schemaSql) {
        std::string db = schema + "_" + encoding;
        for (auto& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        runSql(server.conninfo(), "CREATE DATABASE " + db + " ENCODING '" + encoding + "' LOCALE 'C' TEMPLATE template0");
        made_.push_back(db);
        const std::string own = "host=" + server.socketDir + " port=" + server.port + " dbname=" + db + " user=" + server.user;
        runSql(own, schemaSql);
        profile::writeEntry("Databases", "KXOWN",
                            "plainuser^plainpw;LOCAL;SY;host=" + server.socketDir + " port=" + server.port + " dbname=" + db +
                                " user=%s password=%s",
                            iniFile);
        kxDetach();
        KxCredentialField user = field(server.user), pw = field("x");
        EXPECT_EQ(attach("KXOWN", &user, &pw), 0) << ::testing::PrintToString(explanations());
        return own;
    }

    // The first value of a statement's first row, or what went wrong.
    std::string read(const std::string& sql) {
        if (kxExecuteSQL(sql.c_str(), 0, nullptr) != 0) return "refused: " + ::testing::PrintToString(explanations());
        std::vector<char> out(1000, '#');
        KxValueBinding col = bind(out.data());
        const int32_t size = 1000;
        EXPECT_EQ(kxBindSized(&col, &size), 0);
        const int32_t st = kxFetch();
        EXPECT_EQ(kxClose(), 0);
        return st == 0 ? std::string(out.data()) : "fetch " + std::to_string(st) + ::testing::PrintToString(explanations());
    }

private:
    std::vector<std::string> made_;
};

TEST_F(Encodings, EveryCharacterIsKeptAsTheServerConvertsItOrRefusedUnsent) {
    Client utf8(server.conninfo());
    utf8.rows(servercodes::kConversionFunctions);
    // Characters no code reads as: the server keeps them as other characters, or refuses them.
    const std::vector<std::string> strangers = {"\u00a5", "\u203e", "\u20a9", "\u301c", "\u2016", "\u2212", "\u00a2",
                                                "\u0100", "\u65e5", "\U0001F600", "\u20ac", "\u00fc", "\u00c1"};
    for (const std::string encoding : {"WIN1252", "LATIN1", "EUC_JP", "EUC_JIS_2004", "EUC_TW", "EUC_CN", "EUC_KR"}) {
        SCOPED_TRACE(encoding);
        const std::string own =
            attachOwn(encoding, "CREATE TABLE kept (id integer, t text); CREATE PROCEDURE put_text(p_id integer, p_t text) "
                                "LANGUAGE sql AS $$ INSERT INTO kept VALUES (p_id, p_t) $$");
        if (HasFailure()) return;

        // Every text a code reads as, in texts of 800 of them apart by blanks (so that no two join
        // into one code).
        std::set<std::string> image;
        for (auto& row : utf8.rows("SELECT t FROM pg_temp.reads($1, array(" + servercodes::Candidates(encoding) + "))", {encoding}))
            image.insert(row[0]);
        ASSERT_FALSE(image.empty());
        std::vector<std::string> texts(1);
        std::size_t inText = 0;
        for (const auto& t : image) {
            if (inText++ == 800) texts.emplace_back(), inText = 1;
            texts.back() += t + " ";
        }
        int32_t id = 0;
        for (const auto& text : texts) {
            for (int16_t kind : {KX_TEXT, KX_TEXT_BLOB}) {
                ++id;
                KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(kind, kind == KX_TEXT ? 4000 : 1, KX_IN)};
                std::string value = text;
                KxValueBinding b[2] = {bind(&id), bind(value.data())};
                ASSERT_EQ(kxExecuteSP("put_text", 2, defs, b), 0) << ::testing::PrintToString(explanations());
            }
        }
        ASSERT_EQ(kxCommit(), 0);
        // Each is kept as the server's own conversion of the text, and reads back as it was.
        Client ownClient(own);
        const auto kept = ownClient.rows("SELECT id, t, encode(convert_to(t, $1), 'hex') FROM kept ORDER BY id", {encoding});
        ASSERT_EQ(kept.size(), 2 * texts.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const std::string& text = texts[k / 2];
            EXPECT_EQ(kept[k][1], text) << "row " << kept[k][0];
            const auto conversion = utf8.rows("SELECT encode(convert_to($1, $2), 'hex')", {text, encoding});
            ASSERT_EQ(conversion.size(), 1u);
            EXPECT_EQ(kept[k][2], conversion[0][0]) << "row " << kept[k][0];
        }
        // And through the gateway.
        ASSERT_EQ(kxExecuteSQL("SELECT t FROM kept ORDER BY id", 0, nullptr), 0) << ::testing::PrintToString(explanations());
        std::vector<char> back(8001);
        KxValueBinding col = bind(back.data());
        const int32_t size = static_cast<int32_t>(back.size());
        ASSERT_EQ(kxBindSized(&col, &size), 0);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            ASSERT_EQ(kxFetch(), 0) << ::testing::PrintToString(explanations());
            EXPECT_EQ(std::string(back.data()), texts[k / 2]) << k;
        }
        EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
        EXPECT_EQ(kxClose(), 0);

        // A character that no code reads as goes only where the server keeps it as itself, which it
        // never does here: it is refused, naming the character, and nothing is sent.
        std::string array = "{";
        for (const auto& s : strangers) array += "\"" + s + "\",";
        array.back() = '}';
        std::map<std::string, std::string> writes;
        for (auto& row : utf8.rows("SELECT t, coalesce(back, '') FROM pg_temp.writes($1, $2)", {encoding, array}))
            writes.emplace(row[0], row[1]);
        for (const auto& s : strangers) {
            const auto w = writes.find(s);
            const bool keptAsItself = w != writes.end() && w->second == s;
            EXPECT_EQ(keptAsItself, image.count(s) == 1) << s;
            if (keptAsItself) continue;
            for (int16_t kind : {KX_TEXT, KX_TEXT_BLOB}) {
                KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(kind, kind == KX_TEXT ? 40 : 1, KX_IN)};
                std::string value = "at " + s + " here";
                int32_t none = -1;
                KxValueBinding b[2] = {bind(&none), bind(value.data())};
                EXPECT_EQ(kxExecuteSP("put_text", 2, defs, b), KX_ERR_ROW_NOT_CONVERTED) << s;
                const std::string said = ::testing::PrintToString(explanations());
                char cp[32];
                std::snprintf(cp, sizeof cp, "(U+%04X at byte 4)", codePoint(s));
                EXPECT_NE(said.find("holds a character the database's encoding " + encoding + " cannot hold " + cp), std::string::npos)
                    << said;
            }
        }
        // A text that is no UTF-8 is not sent either way; a blob of text holding a NUL is not sent cut.
        for (int16_t kind : {KX_TEXT, KX_TEXT_BLOB}) {
            KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(kind, kind == KX_TEXT ? 40 : 1, KX_IN)};
            char latin1[] = "M\xfcller";
            int32_t none = -1;
            KxValueBinding b[2] = {bind(&none), bind(latin1)};
            EXPECT_EQ(kxExecuteSP("put_text", 2, defs, b), KX_ERR_ROW_NOT_CONVERTED);
            const std::string said = ::testing::PrintToString(explanations());
            EXPECT_NE(said.find("is no UTF-8 text (0xFC at byte 2)"), std::string::npos) << said;
        }
        KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(KX_TEXT_BLOB, 9, KX_IN)};
        char withNul[] = "cut\0after";
        int32_t none = -1;
        KxValueBinding b[2] = {bind(&none), bind(withNul)};
        EXPECT_LT(kxExecuteSP("put_text", 2, defs, b), 0);
        const std::string said = ::testing::PrintToString(explanations());
        EXPECT_NE(said.find("holds a NUL byte (at byte 4)"), std::string::npos) << said;
        ASSERT_EQ(kxCommit(), 0);
        EXPECT_EQ(ownClient.rows("SELECT count(*) FROM kept WHERE id < 0")[0][0], "0") << "nothing refused was sent";
        // Every client of UTF-8 reads the whole table.
        std::string failure;
        ownClient.rows("SELECT * FROM kept", {}, &failure);
        EXPECT_EQ(failure, "");
    }
}

// Bytes stay bytes: a byte blob, and a blob of text for an argument of bytes, are kept as they were
// given in a database of any encoding.
TEST_F(Encodings, BytesGoAsTheyAre) {
    const std::string own =
        attachOwn("EUC_JP", "CREATE TABLE kept (id integer, b bytea); CREATE PROCEDURE put_bytes(p_id integer, p_b bytea) "
                            "LANGUAGE sql AS $$ INSERT INTO kept VALUES (p_id, p_b) $$");
    if (HasFailure()) return;
    std::string bytes = "\\x";
    for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
    for (int16_t kind : {KX_BINARY_BLOB, KX_TEXT_BLOB}) {
        int32_t id = kind;
        KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(kind, static_cast<int16_t>(bytes.size()), KX_IN)};
        KxValueBinding b[2] = {bind(&id), bind(bytes.data())};
        ASSERT_EQ(kxExecuteSP("put_bytes", 2, defs, b), 0) << ::testing::PrintToString(explanations());
    }
    ASSERT_EQ(kxCommit(), 0);
    std::string hex = "\\x";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    Client ownClient(own);
    const auto kept = ownClient.rows("SELECT b = $1::bytea FROM kept ORDER BY id", {hex});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0][0], "t");
    EXPECT_EQ(kept[1][0], "t");
}

}  // namespace

namespace {

// A column of n characters of a server that keeps a kana and its sound mark as one character holds n
// of them, twice as many characters of UTF-8: they come whole, the fixed one with its padding.
TEST_F(Encodings, ColumnsOfDeclaredCharactersHoldTheServersCharactersWhole) {
    attachOwn("EUC_JIS_2004", "SELECT 1");
    if (HasFailure()) return;
    std::string mark = "\u304b\u309a", marks;
    for (int k = 0; k < 64; ++k) marks += mark;
    ASSERT_EQ(kxExecuteSQL(("SELECT '" + marks + "'::varchar(64), '" + mark + mark + mark + "'::char(5)").c_str(), 0, nullptr), 0)
        << ::testing::PrintToString(explanations());
    std::vector<char> varying(1000, '#'), fixed(100, '#');
    KxValueBinding cols[2] = {bind(varying.data()), bind(fixed.data())};
    const int32_t sizes[2] = {1000, 100};
    ASSERT_EQ(kxBindSized(cols, sizes), 0);
    EXPECT_EQ(kxFetch(), 0) << "nothing is cut";
    EXPECT_EQ(std::string(varying.data()), marks);
    EXPECT_EQ(std::string(fixed.data()), mark + mark + mark + "  ");
    EXPECT_EQ(kxClose(), 0);
}

}  // namespace

namespace {

// A statement that changes the connection's client encoding (a function's set_config, a SET) in a
// database of WIN1252: the driver follows it, so that every later text is read and sent in the
// encoding it comes in. The server tells of the change only after the statement's rows: rows of
// nothing but ASCII read the same in both, others are refused, naming the change, and the encoding is
// set back. One the driver cannot convert is refused too; a rollback that takes a change back, or
// the failure of the statement that made it, is followed too.
TEST_F(Encodings, AChangeOfTheClientEncodingIsFollowedOrRefused) {
    attachOwn("WIN1252", "CREATE TABLE kept (t text); CREATE FUNCTION to_utf8() RETURNS text LANGUAGE sql AS "
                         "$$ SELECT set_config('client_encoding', 'UTF8', false) $$");
    if (HasFailure()) return;
    const std::string refused = read("SELECT to_utf8() || ' \u20ac M\u00fcller'");
    EXPECT_NE(refused.find("changed the connection's client encoding to UTF8 while its rows were sent"), std::string::npos)
        << refused;
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac WIN1252");
    EXPECT_NE(read("SELECT 1 / (length(to_utf8()) - 4)").find("division by zero"), std::string::npos);
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac WIN1252");
    EXPECT_EQ(read("SELECT to_utf8()"), "UTF8");
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac UTF8");
    // A character the database cannot hold is now refused by the server, not by the driver.
    char value[] = "\u20ac \u0100";
    KxValueBinding param = bind(value);
    EXPECT_LT(kxExecuteSQL("INSERT INTO kept VALUES ($1)", 1, &param), 0);
    char euro[] = "\u20ac 5";
    param = bind(euro);
    ASSERT_EQ(kxExecuteSQL("INSERT INTO kept VALUES ($1)", 1, &param), 0) << ::testing::PrintToString(explanations());
    ASSERT_EQ(kxCommit(), 0);
    EXPECT_EQ(read("SELECT encode(convert_to(t, 'WIN1252'), 'hex') FROM kept"), "802035");

    // A change the transaction's rollback takes back.
    ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'WIN1252'"), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac WIN1252");
    ASSERT_EQ(kxRollback(), 0);
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac UTF8");

    // An encoding the driver cannot convert (which a server of UTF-8 offers): refused, naming it, and
    // the connection is read as before, in and out of a transaction.
    ASSERT_EQ(kxDetach(), 0);
    KxCredentialField user = field(server.user), pw = field("x");
    ASSERT_EQ(attach("KXPLAIN", &user, &pw), 0) << ::testing::PrintToString(explanations());
    for (const char* sql : {"SELECT set_config('client_encoding', 'SJIS', false)", "SELECT set_config('client_encoding', 'BIG5', false)"}) {
        const std::string refused = read(sql);
        EXPECT_NE(refused.find("changed the connection's client encoding to "), std::string::npos) << refused;
        EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac UTF8");
    }
    ASSERT_EQ(kxCommit(), 0);
    EXPECT_EQ(read("SELECT '\u20ac ' || current_setting('client_encoding')"), "\u20ac UTF8");
}

}  // namespace

namespace {

// A server converts nothing when either side is SQL_ASCII: a client encoding of SQL_ASCII gets the
// database's own bytes and is sent them, a database of SQL_ASCII sends and keeps its bytes whatever the
// client encoding says. A change to such an encoding is followed by what the bytes really are: no UTF-8
// is kept in a database of LATIN1 as other characters, and the UTF-8 a database of SQL_ASCII holds is
// not read as LATIN1. A server that converts a kana and its sound mark (one character of its own)
// still has them counted once when it sends UTF-8. A client encoding of a third kind is refused.
TEST_F(Encodings, TextsFollowWhatTheServerReallySends) {
    auto write = [&](const char* text) {
        std::string value = text;
        KxValueBinding param = bind(value.data());
        const int32_t st = kxExecuteSQL("INSERT INTO kept VALUES ($1)", 1, &param);
        EXPECT_EQ(kxCommit(), 0);
        return st;
    };
    {
        SCOPED_TRACE("LATIN1, client SQL_ASCII");
        const std::string own = attachOwn("LATIN1", "CREATE TABLE kept (t text); INSERT INTO kept VALUES (U&'M\\00FCller')");
        ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'SQL_ASCII'"), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(read("SELECT t FROM kept"), "M\u00fcller");
        EXPECT_EQ(read("SELECT '\u00e9 ' || current_setting('client_encoding')"), "\u00e9 SQL_ASCII");
        EXPECT_EQ(write("caf\u00e9"), 0) << ::testing::PrintToString(explanations());
        EXPECT_LT(write("\u20ac"), 0) << "LATIN1 has no euro sign";
        Client ownClient(own);
        EXPECT_EQ(ownClient.rows("SELECT string_agg(encode(convert_to(t, 'LATIN1'), 'hex'), ',' ORDER BY t) FROM kept")[0][0],
                  "4dfc6c6c6572,636166e9");
    }
    {
        SCOPED_TRACE("SQL_ASCII, client LATIN1");
        const std::string own = attachOwn("SQL_ASCII", "CREATE TABLE kept (t text); INSERT INTO kept VALUES ('M\u00fcller')");
        ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'LATIN1'"), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(read("SELECT t FROM kept"), "M\u00fcller");
        EXPECT_EQ(write("caf\u00e9 \u20ac"), 0) << ::testing::PrintToString(explanations());
        Client ownClient(own);
        EXPECT_EQ(ownClient.rows("SELECT string_agg(t, ',' ORDER BY t) FROM kept")[0][0], "M\u00fcller,caf\u00e9 \u20ac");
    }
    {
        SCOPED_TRACE("EUC_JIS_2004, client UTF8");
        attachOwn("EUC_JIS_2004", "SELECT 1");
        ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'UTF8'"), 0) << ::testing::PrintToString(explanations());
        std::string marks;
        for (int k = 0; k < 64; ++k) marks += "\u304b\u309a";
        EXPECT_EQ(read("SELECT '" + marks + "'::varchar(64)"), marks);
    }
    {
        // A name holds 63 bytes of the server's encoding, each of which may take three of UTF-8.
        SCOPED_TRACE("WIN1252, a name of 63 euro signs");
        attachOwn("WIN1252", "SELECT 1");
        std::string euros;
        for (int k = 0; k < 63; ++k) euros += "\u20ac";
        EXPECT_EQ(read("SELECT '" + euros + "'::name"), euros);
    }
    {
        // A client encoding that is neither the database's nor UTF-8 puts a conversion of the server's
        // before the driver's, and the two together change texts (the server writes ¦ as a code of
        // EUC_JP that reads as ￤): refused, and the encoding set back. One of a byte a character is
        // converted exactly by a database of UTF-8, and followed.
        SCOPED_TRACE("UTF8, client EUC_JP");
        attachOwn("UTF8", "SELECT 1");
        std::string refused = read("SELECT set_config('client_encoding', 'EUC_JP', false)");
        EXPECT_NE(refused.find("changed the connection's client encoding to EUC_JP"), std::string::npos) << refused;
        EXPECT_EQ(read("SELECT U&'\\00A6 ' || current_setting('client_encoding')"), "\u00a6 UTF8");
        ASSERT_EQ(kxExecuteImmediate("SET client_encoding TO 'KOI8U'"), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(read("SELECT U&'\\0404 ' || current_setting('client_encoding')"), "\u0404 KOI8U");
    }
}

}  // namespace

namespace {

std::string times(const std::string& text, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += text;
    return out;
}

// A character of EUC_JIS_2004 may be a letter and the mark kept with it (か゚ is one code, two characters
// of UTF-8). A value cut to its buffer, read or sent through any form, is cut before the letter, never
// between the two, and the cut is said; a run of characters that pair up one with the next is cut
// before its first. A column of n characters comes whole in 6n + 1 bytes, and an input text of n
// characters may take 6n.
TEST_F(Encodings, ALetterAndItsMarkAreNeverPartedByACut) {
    const std::string own = attachOwn(
        "EUC_JIS_2004",
        "CREATE TABLE kept (id integer, t text); "
        "CREATE PROCEDURE put_text(p_id integer, p_t text) LANGUAGE sql AS $$ INSERT INTO kept VALUES (p_id, p_t) $$; "
        "CREATE PROCEDURE give_text(IN p_in text, OUT p_out text) LANGUAGE plpgsql AS $$ BEGIN p_out := p_in; END $$; "
        "CREATE PROCEDURE echo_text(INOUT p text) LANGUAGE plpgsql AS $$ BEGIN p := p || ''; END $$");
    if (HasFailure()) return;
    const std::string ka = "\u304b\u309a", ten = times(ka, 10), tones = "\u02e9\u02e5\u02e9", accent = "\u00e6\u0300";

    // Columns read with kxBind (a column of n characters: n bytes and a NUL) and kxBindSized.
    struct Read {
        const char* type;
        std::string value;
        int32_t size;  // 0: kxBind
        std::string expected;
        int32_t status;
    } reads[] = {
        {"varchar(10)", "abcde" + ka, 0, "abcde", KX_SUCCESS_WITH_INFO},
        {"varchar(10)", "abcd" + ka, 0, "abcd" + ka, 0},  // exactly the 10 bytes
        {"varchar(10)", ten, 0, ka, KX_SUCCESS_WITH_INFO},
        {"char(10)", "abcde" + ka, 0, "abcde", KX_SUCCESS_WITH_INFO},
        {"char(10)", "abcd" + ka, 0, "abcd" + ka, 0},  // what is left is padding
        {"varchar(10)", "abcde" + ka, 12, "abcde" + ka, 0},
        {"varchar(10)", "abcde" + ka, 11, "abcde", KX_SUCCESS_WITH_INFO},
        {"varchar(10)", ten, 61, ten, 0},
        {"varchar(10)", ten, 60, times(ka, 9), KX_SUCCESS_WITH_INFO},
        {"char(10)", ten, 61, ten, 0},
        {"char(10)", ten, 60, times(ka, 9), KX_SUCCESS_WITH_INFO},
        {"text", "abcde" + ka + "f", 12, "abcde" + ka, KX_SUCCESS_WITH_INFO},
        {"text", "abcde" + ka, 11, "abcde", KX_SUCCESS_WITH_INFO},
        {"varchar(10)", "abcdefgh" + accent, 0, "abcdefgh", KX_SUCCESS_WITH_INFO},
        {"varchar(10)", "abcdefgh" + tones, 0, "abcdefgh", KX_SUCCESS_WITH_INFO},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(std::string(r.type) + " " + r.value + " in " + std::to_string(r.size));
        ASSERT_EQ(kxExecuteSQL(("SELECT '" + r.value + "'::" + r.type).c_str(), 0, nullptr), 0)
            << ::testing::PrintToString(explanations());
        std::vector<char> out(100, '#');
        KxValueBinding col = bind(out.data());
        ASSERT_EQ(r.size ? kxBindSized(&col, &r.size) : kxBind(&col), 0);
        EXPECT_EQ(kxFetch(), r.status) << ::testing::PrintToString(explanations());
        EXPECT_EQ(std::string(out.data()), r.expected);
        EXPECT_EQ(kxClose(), 0);
    }

    // Outputs of a procedure, of a length in bytes.
    struct Out {
        int16_t code, length;
        std::string value, expected;
        int32_t status;
    } outs[] = {
        {KX_TEXT, 8, "ab" + ka, "ab" + ka, 0},
        {KX_TEXT, 8, "abc" + ka, "abc", KX_SUCCESS_WITH_INFO},
        {KX_FIXED_TEXT, 8, "abc" + ka, "abc     ", KX_SUCCESS_WITH_INFO},
        {KX_TEXT_BLOB, 8, "abc" + ka, "abc", KX_SUCCESS_WITH_INFO},
        {KX_TEXT_BLOB, 8, "ab" + ka, "ab" + ka, 0},
    };
    for (const auto& o : outs) {
        SCOPED_TRACE("output " + std::to_string(o.code) + " " + o.value);
        KxParameterDefinition defs[2] = {def(KX_TEXT, 40, KX_IN), def(o.code, o.length, KX_OUT)};
        std::string in = o.value;
        std::vector<char> out(100, '#');
        KxValueBinding b[2] = {bind(in.data()), bind(out.data())};
        EXPECT_EQ(kxExecuteSP("give_text", 2, defs, b), o.status) << ::testing::PrintToString(explanations());
        EXPECT_EQ(std::string(out.data()), o.expected);
    }
    {
        KxParameterDefinition d = def(KX_TEXT, 8, KX_IN_OUT);
        char both[9] = {};
        std::memcpy(both, ("ab" + ka).data(), 8);
        KxValueBinding b = bind(both);
        EXPECT_EQ(kxExecuteSP("echo_text", 1, &d, &b), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(std::string(both), "ab" + ka);
    }

    // Inputs of a length in characters: the server's, each up to six bytes. A cut is explained.
    const std::string a4 = times("\u3042", 4);
    struct In {
        int16_t code, length;
        std::string value, stored;
        bool cut;
    } ins[] = {
        {KX_TEXT, 5, a4 + ka, a4 + ka, false},
        {KX_TEXT, 5, a4 + ka + "x", a4 + ka, true},
        {KX_TEXT, 5, times(ka, 5), times(ka, 5), false},
        {KX_TEXT, 4, "abc" + ka + ka, "abc" + ka, true},
        {KX_TEXT, 5, "abcd" + tones, "abcd\u02e9\u02e5", true},
        {KX_FIXED_TEXT, 5, "a" + ka, "a" + ka + "   ", false},
        {KX_FIXED_TEXT, 2, "a" + ka + "b", "a" + ka, true},
        // Six bytes a character end inside the next one, which is no mark of the one before it.
        {KX_TEXT, 1, "\U0002000b\U0002000b", "\U0002000b", true},
        {KX_TEXT, 1, "\u304b\U0002000b", "\u304b", true},
        {KX_FIXED_TEXT, 1, "\U0002000b\U0002000b", "\U0002000b", true},
        {KX_TEXT, 1, ka + "\U0002000b", ka, true},
    };
    int32_t id = 0;
    for (const auto& i : ins) {
        SCOPED_TRACE("input " + std::to_string(i.code) + " " + i.value);
        ++id;
        KxParameterDefinition defs[2] = {def(KX_INT32, 4, KX_IN), def(i.code, i.length, KX_IN)};
        std::string value = i.value;
        KxValueBinding b[2] = {bind(&id), bind(value.data())};
        ASSERT_EQ(kxExecuteSP("put_text", 2, defs, b), 0) << ::testing::PrintToString(explanations());
        EXPECT_EQ(explanations(), i.cut ? std::vector<std::string>{"The value of parameter #2 was longer than its " +
                                                                   std::to_string(i.length) + " characters and was cut to them."}
                                        : std::vector<std::string>{});
    }
    ASSERT_EQ(kxCommit(), 0);
    Client ownClient(own);
    const auto kept = ownClient.rows("SELECT t FROM kept ORDER BY id");
    ASSERT_EQ(kept.size(), std::size(ins));
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k][0], ins[k].stored) << k;
}

}  // namespace
