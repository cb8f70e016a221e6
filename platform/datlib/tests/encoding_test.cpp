// The driver's conversion of a server's texts against the server's own: every code of each encoding
// read as the server reads it, every character written as the server would write it (or refused when
// what the server would keep does not read back as that character), and every conversion bounded.
// Values read as the server holds them whatever forms a database, a role or a statement sets. A commit
// the server answers with a rollback is refused, however it is given.
#include "internal.h"
#include "server_codes.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string utf8Of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
        out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    return out;
}

// A connection to the suite's server (a database of UTF-8), which converts for the test.
class Server {
public:
    Server() {
        const char* dir = std::getenv("SUITE_PG_SOCKET_DIR");
        const char* port = std::getenv("SUITE_PG_PORT");
        const char* user = std::getenv("SUITE_PG_USER");
        const char* db = std::getenv("SUITE_PG_DATABASE");
        if (!dir || !port || !user || !db) return;
        const std::string info = std::string("host=") + dir + " port=" + port + " user=" + user + " dbname=" + db;
        pg_ = PQconnectdb(info.c_str());
        if (PQstatus(pg_) != CONNECTION_OK) return;
        ok_ = run(std::string("SET client_encoding = 'UTF8';") + servercodes::kConversionFunctions).ok;
    }
    ~Server() {
        if (pg_) PQfinish(pg_);
    }
    bool ok() const { return ok_; }

    struct Rows {
        bool ok = false;
        std::vector<std::vector<std::string>> rows;
    };
    Rows run(const std::string& sql) {
        Rows out;
        PGresult* r = PQexec(pg_, sql.c_str());
        const auto st = PQresultStatus(r);
        out.ok = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        if (!out.ok) ADD_FAILURE() << PQresultErrorMessage(r);
        for (int i = 0; out.ok && i < PQntuples(r); ++i) {
            out.rows.emplace_back();
            for (int j = 0; j < PQnfields(r); ++j) out.rows.back().emplace_back(PQgetvalue(r, i, j), PQgetlength(r, i, j));
        }
        PQclear(r);
        return out;
    }
    std::string quote(const std::string& text) {
        char* q = PQescapeLiteral(pg_, text.data(), text.size());
        std::string out(q);
        PQfreemem(q);
        return out;
    }

private:
    PGconn* pg_ = nullptr;
    bool ok_ = false;
};

TEST(ServerEncodings, EveryCodeIsReadAndEveryCharacterWrittenAsTheServerConvertsIt) {
    Server server;
    if (!server.ok()) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    for (const std::string encoding :
         {"WIN1252", "LATIN1", "EUC_JP", "EUC_JIS_2004", "EUC_TW", "EUC_CN", "EUC_KR", "LATIN2", "LATIN3", "LATIN4",
          "LATIN5", "LATIN6", "LATIN7", "LATIN8", "LATIN9", "LATIN10", "ISO_8859_5", "ISO_8859_6", "ISO_8859_7",
          "ISO_8859_8", "WIN866", "WIN874", "WIN1250", "WIN1251", "WIN1253", "WIN1254", "WIN1255", "WIN1256", "WIN1257",
          "WIN1258", "KOI8R", "KOI8U"}) {
        SCOPED_TRACE(encoding);
        datlib::ServerText codec;
        ASSERT_TRUE(codec.open(encoding));
        // Reading: every code, as the server reads it or named where the server refuses it.
        std::map<std::string, std::string> reads;  // code (hex) -> text
        for (auto& row : server.run("SELECT encode(code, 'hex'), t FROM pg_temp.reads('" + encoding + "', array(" +
                                    servercodes::Candidates(encoding) + "))").rows)
            reads.emplace(row[0], row[1]);
        ASSERT_FALSE(reads.empty());
        std::size_t codes = 0, wrong = 0;
        std::set<std::string> image;  // every text a code reads as
        for (auto& row : server.run(servercodes::Candidates(encoding)).rows) {
            ++codes;
            // The server's bytea comes in its hex form.
            std::string bytes;
            for (std::size_t k = 2; k + 1 < row[0].size(); k += 2) bytes += static_cast<char>(std::stoi(row[0].substr(k, 2), nullptr, 16));
            std::string text;
            std::size_t at = 99;
            const bool read = codec.toUtf8(bytes, text, at);
            const auto server = reads.find(hex(bytes));
            if (server == reads.end() ? read || at != 0 : !read || text != server->second) {
                if (++wrong <= 10)
                    ADD_FAILURE() << "code " << hex(bytes) << ": driver " << (read ? text : "refused") << ", server "
                                  << (server == reads.end() ? "refused" : server->second);
            }
            if (server != reads.end()) image.insert(server->second);
        }
        EXPECT_EQ(wrong, 0u) << "of " << codes << " codes";
        // ASCII is itself in every one of them.
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
        std::string text;
        std::size_t at = 0;
        EXPECT_TRUE(codec.toUtf8(ascii, text, at) && text == ascii);
        EXPECT_TRUE(codec.fromUtf8(ascii, text, at) && text == ascii);

        // Writing: every character of the first plane, every text a code reads as (characters of
        // further planes, a letter and its mark that make one code), and characters of further
        // planes no code reads as. What the server would keep for it must read back as itself.
        std::set<std::string> texts = image;
        for (uint32_t cp = 0x80; cp < 0x10000; ++cp)
            if (cp < 0xD800 || cp > 0xDFFF) texts.insert(utf8Of(cp));
        for (uint32_t cp : {0x10000u, 0x1F600u, 0x2000Bu, 0x10FFFFu}) texts.insert(utf8Of(cp));
        std::string array = "ARRAY[";
        for (const auto& t : texts) array += server.quote(t) + ",";
        array.back() = ']';
        std::map<std::string, std::pair<std::string, std::string>> writes;  // text -> server's code (hex), read back
        for (auto& row : server.run("SELECT t, encode(code, 'hex'), back FROM pg_temp.writes('" + encoding + "', " + array + ")").rows)
            writes.emplace(row[0], std::make_pair(row[1], row[2]));
        std::size_t kept = 0, refused = 0;
        wrong = 0;
        for (const auto& t : texts) {
            std::string sent;
            const bool sends = codec.fromUtf8(t, sent, at);
            const auto w = writes.find(t);
            const bool serverKeepsIt = w != writes.end() && w->second.second == t;
            if (sends != serverKeepsIt || (sends && hex(sent) != w->second.first) || (!sends && at != 0)) {
                if (++wrong <= 10)
                    ADD_FAILURE() << "text " << t << " (" << hex(t) << "): driver " << (sends ? hex(sent) : "refused")
                                  << ", server " << (w == writes.end() ? "refuses" : w->second.first + " read back as " + w->second.second);
            }
            ++(sends ? kept : refused);
            if (!sends) {
                EXPECT_NE(codec.unsendable(t), "") << t;
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << texts.size() << " texts";
        EXPECT_GT(kept, 0u);
        EXPECT_GT(refused, 0u);
    }
}

// A letter and the sound mark after it are one code of EUC_JIS_2004 (A4F7: か and U+309A). At every
// place in a text longer than any buffer a converter may work in, it reads as the two and goes back
// as the one code, and the conversion ends with the text.
TEST(ServerEncodings, ALetterWithItsMarkConvertsAtEveryPlaceOfALongText) {
    datlib::ServerText codec;
    ASSERT_TRUE(codec.open("EUC_JIS_2004"));
    const std::string mark = "\xe3\x81\x8b\xe3\x82\x9a";
    for (std::size_t before = 0; before <= 2100; ++before) {
        const std::string server = std::string(before, 'a') + "\xa4\xf7" + std::string(before % 7, 'b');
        const std::string ours = std::string(before, 'a') + mark + std::string(before % 7, 'b');
        std::string out;
        std::size_t at = 0;
        ASSERT_TRUE(codec.toUtf8(server, out, at)) << before;
        ASSERT_EQ(out, ours) << before;
        ASSERT_TRUE(codec.fromUtf8(ours, out, at)) << before;
        ASSERT_EQ(out, server) << before;
        // Cut after the letter, the text's end holds only a part of the code: named, not read.
        ASSERT_FALSE(codec.toUtf8(server.substr(0, before + 1), out, at)) << before;
        EXPECT_EQ(at, before);
    }
    // A text of nothing but the code, past every buffer size.
    std::string server, ours;
    for (int k = 0; k < 1500; ++k) server += "\xa4\xf7", ours += mark;
    std::string out;
    std::size_t at = 0;
    ASSERT_TRUE(codec.toUtf8(server, out, at));
    EXPECT_EQ(out, ours);
    ASSERT_TRUE(codec.fromUtf8(ours, out, at));
    EXPECT_EQ(out, server);
    EXPECT_EQ(codec.readable((server + "\x80").c_str()), ours + "\\x80");
}

// A character of EUC_JIS_2004 may be a letter and the mark kept with it (か゚ is one code): a cut of a text
// of such a server falls before the letter, a run of characters that pair up one with the next is cut
// before its first, and a count of characters counts the two once, as the driver sends them. The
// count reads nothing after a NUL or the room. A server of UTF-8 keeps the two as two characters.
TEST(ServerEncodings, ACutOrCountNeverPartsACharacterOfTheServer) {
    datlib::Connection jis, utf8;
    jis.characters.open("EUC_JIS_2004");
    utf8.characters.open("UTF8");
    EXPECT_EQ(datlib::longestCharacter(jis), 6u);
    EXPECT_EQ(datlib::longestCharacter(utf8), 4u);
    const std::string ka = "\u304b\u309a", tones = "\u02e9\u02e5\u02e9";
    struct Fit {
        std::string text;
        std::size_t room, jis, utf8;
    } fits[] = {
        {"abcde" + ka, 11, 11, 11}, {"abcde" + ka, 10, 5, 8}, {"abcde" + ka, 8, 5, 8}, {"abcde" + ka, 7, 5, 5},
        {ka + ka, 11, 6, 9},        {ka, 5, 0, 3},            {"abcdefgh" + tones, 10, 8, 10},
        {"abcdefg" + tones, 10, 7, 9}, {"ab\u304b\u304b\u309a", 8, 5, 8},  // a bare letter before the pair stays
    };
    for (const auto& f : fits) {
        const auto* text = reinterpret_cast<const unsigned char*>(f.text.data());
        EXPECT_EQ(datlib::textFit(text, f.text.size(), f.room, &jis), f.jis) << f.text << " in " << f.room;
        EXPECT_EQ(datlib::textFit(text, f.text.size(), f.room, &utf8), f.utf8) << f.text << " in " << f.room;
    }
    struct Count {
        std::string text;  // up to its NUL
        std::size_t most, room, bytes, chars;
    } counts[] = {
        {"\u3042\u3042\u3042\u3042" + ka + "x", 5, 30, 18, 5},
        {ka + ka + ka + ka + ka, 5, 30, 30, 5},
        {"abcd" + tones, 5, 30, 8, 5},  // paired as sent: the first two, then the last alone
        {std::string("\u304b") + '\0' + "\u309a", 5, 30, 3, 1},
        {ka, 5, 5, 0, 0},  // the mark goes past the room: not the letter alone either
        // What the room ends inside cannot be the letter's mark: the letter is taken alone.
        {"\U0002000b\U0002000b", 1, 6, 4, 1},
        {"\u304b\U0002000b", 1, 6, 3, 1},
        {"\u304b\u3042", 5, 5, 3, 1},
    };
    for (const auto& c : counts) {
        std::size_t chars = 0;
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.c_str());
        EXPECT_EQ(datlib::textChars(text, c.most, c.room, chars, &jis), c.bytes) << c.text;
        EXPECT_EQ(chars, c.chars) << c.text;
    }
}

// A database of the encoding of its own, made for a test and dropped at its end, and the driver's
// connections to it.
class OwnDatabase {
public:
    OwnDatabase(const std::string& encoding, const std::string& schemaSql) {
        const char* dir = std::getenv("SUITE_PG_SOCKET_DIR");
        const char* port = std::getenv("SUITE_PG_PORT");
        const char* user = std::getenv("SUITE_PG_USER");
        const char* db = std::getenv("SUITE_PG_DATABASE");
        if (!dir || !port || !user || !db) return;
        const std::string at = std::string("host=") + dir + " port=" + port + " user=" + user + " dbname=";
        admin_ = at + db;
        std::random_device rd;
        name_ = "datlib_enc_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
        own_ = at + name_;
        if (!exec(admin_, "CREATE DATABASE " + name_ + " ENCODING '" + encoding + "' LOCALE 'C' TEMPLATE template0")) return;
        made_ = true;
        datlib::Options options;
        options.state = 5;
        ok_ = exec(own_, schemaSql) && env_.initialize(options) == datlib::kOk;
    }
    ~OwnDatabase() {
        if (made_) exec(admin_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // A statement run on the suite's own database, as its owner.
    bool admin(const std::string& sql) { return exec(admin_, sql); }
    // A connection as the suite's user, its connect string given the `extra` words (another user, options).
    datlib::ConnectionPtr connect(const std::string& extra = "") {
        datlib::ConnectionPtr conn;
        EXPECT_EQ(datlib::attach(env_, name_, own_ + extra, "SY", conn), datlib::kOk) << messages();
        return conn;
    }
    std::string messages() {
        std::string all, text;
        while (env_.nextMessage(text) == datlib::kOk) all += text + "\n";
        return all;
    }

private:
    static bool exec(const std::string& conninfo, const std::string& sql) {
        PGconn* pg = PQconnectdb(conninfo.c_str());
        PQsetClientEncoding(pg, "UTF8");
        PGresult* r = PQexec(pg, sql.c_str());
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!done) ADD_FAILURE() << PQerrorMessage(pg);
        PQclear(r);
        PQfinish(pg);
        return done;
    }

    datlib::Environment env_;
    std::string admin_, own_, name_;
    bool made_ = false, ok_ = false;
};

// The bytes of the blob a fetched item holds the id of.
std::string blobValue(datlib::Statement& stmt, const datlib::Item& item) {
    uint32_t id = 0;
    std::memcpy(&id, item.data.data(), 4);
    datlib::Blob* blob = nullptr;
    EXPECT_EQ(datlib::openBlob(stmt, id, blob), datlib::kOk);
    std::string text;
    char buf[256];
    std::size_t got = 0;
    while (blob && datlib::readBlob(*blob, sizeof buf, got, buf) == datlib::kOk) text.append(buf, got);
    return text;
}

// The texts of the rows of an open cursor whose columns are all text blobs.
std::vector<std::vector<std::string>> textRows(datlib::Statement& stmt, datlib::Cursor& cursor, datlib::Descriptor& columns) {
    std::vector<std::vector<std::string>> rows;
    for (auto& item : columns.items) item.data.assign(static_cast<std::size_t>(item.length), 0);
    while (datlib::fetch(cursor, columns) == datlib::kOk) {
        rows.emplace_back();
        for (const auto& item : columns.items) {
            EXPECT_EQ(item.type, datlib::kTextBlob);
            rows.back().push_back(blobValue(stmt, item));
        }
    }
    return rows;
}

// The server tells of a change of the client encoding only after the statement's last row, and the
// rows before the function that made it ran came in the encoding before it. A change made while rows
// beyond ASCII were sent is refused whole, naming it, and the encoding is set back: the next
// statement reads the same rows right. Rows of nothing but ASCII read the same in both encodings: the
// change is followed. With and without a transaction, with a value bound and without.
TEST(ServerEncodings, AChangeOfTheClientEncodingWhileRowsAreSentIsRefused) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    struct Case {
        const char* database;
        const char* stored;  // the value of every row, as UTF-8
        const char* changeTo;
        bool refused;
    } cases[] = {
        {"WIN1252", "M\u00fcller \u20ac", "UTF8", true},
        {"EUC_JP", "\u65e5\u672c M\u00fcller", "UTF8", true},
        {"UTF8", "M\u00fcller \u20ac", "WIN1252", true},
        {"UTF8", "M\u00fcller", "LATIN1", true},
        {"WIN1252", "Mueller", "UTF8", false},
        {"EUC_JP", "Mueller", "UTF8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.database) + " to " + c.changeTo + ": " + c.stored);
        OwnDatabase db(c.database, std::string("CREATE TABLE t (id integer, t text); INSERT INTO t SELECT g, '") + c.stored +
                                       "' FROM generate_series(1, 5) g");
        if (!db.ok()) return;
        for (const bool bound : {false, true}) {
            for (const bool inTransaction : {true, false}) {
                SCOPED_TRACE(std::string(bound ? "bound" : "not bound") + (inTransaction ? ", in a transaction" : ""));
                datlib::ConnectionPtr own = db.connect();
                if (!own) return;
                datlib::Connection& conn = *own;
                const std::string before = conn.clientEncoding;
                datlib::TransactionPtr txn;
                if (inTransaction) {
                    ASSERT_EQ(datlib::beginTransaction(conn, datlib::kAccessReadWrite, datlib::kIsolationDefault, txn), datlib::kOk);
                }
                // No order: the rows come as the table holds them, the third carrying the change.
                const std::string sql = std::string("SELECT id::text, CASE WHEN id = 3 THEN set_config('client_encoding', '") +
                                        c.changeTo + "', false) ELSE t END FROM t" + (bound ? " WHERE id > $1" : "");
                datlib::StatementPtr stmt;
                datlib::CursorPtr cursor;
                datlib::Descriptor columns;
                int32_t st = datlib::kOk;
                if (bound) {
                    ASSERT_EQ(datlib::prepare(conn, txn.get(), sql, stmt, columns), datlib::kOk) << db.messages();
                    datlib::Descriptor params;
                    ASSERT_EQ(datlib::describeParameters(*stmt, params), datlib::kOk);
                    ASSERT_EQ(params.items.size(), 1u);
                    ASSERT_EQ(params.items[0].type, datlib::kInteger);
                    params.items[0].data.assign(4, 0);
                    ASSERT_EQ(datlib::declareCursor(*stmt, cursor), datlib::kOk);
                    st = datlib::openCursor(*cursor, &params);
                } else {
                    st = datlib::prepareAndOpen(conn, txn.get(), sql, stmt, columns, cursor);
                }
                const std::string said = db.messages();
                if (c.refused) {
                    EXPECT_EQ(st, datlib::kErrType);
                    EXPECT_NE(said.find(std::string("changed the connection's client encoding to ") + c.changeTo +
                                        " while its rows were sent"),
                              std::string::npos)
                        << said;
                    EXPECT_EQ(conn.clientEncoding, before);
                } else {
                    ASSERT_EQ(st, datlib::kOk) << said;
                    EXPECT_EQ(textRows(*stmt, *cursor, columns).size(), 5u);
                }
                cursor.reset();
                stmt.reset();
                // The next statement reads the rows right, in the encoding the connection now has.
                ASSERT_EQ(datlib::prepareAndOpen(conn, txn.get(), "SELECT t, current_setting('client_encoding') FROM t", stmt,
                                                 columns, cursor),
                          datlib::kOk)
                    << db.messages();
                const auto rows = textRows(*stmt, *cursor, columns);
                EXPECT_EQ(rows.size(), 5u);
                for (const auto& row : rows) {
                    EXPECT_EQ(row[0], c.stored);
                    EXPECT_EQ(row[1], c.refused ? before : std::string(c.changeTo));
                }
                cursor.reset();
                stmt.reset();
                if (txn) {
                    EXPECT_EQ(datlib::rollback(txn), datlib::kOk);
                }
            }
        }
    }
}

// What the driver reads of one row of values, whose text forms a database or role may set.
struct Read {
    double sum = 0, nearOne = 0, decimal = 0;
    float single = 0;
    int32_t date = 0, dayFirst = 0, stampDate = 0, stampTime = 0;
    std::string time, interval, bytes;
};

// Reads the row through the driver: the statement's status, or the fetch's.
int32_t readValues(datlib::Connection& conn, datlib::Transaction* txn, Read& out) {
    datlib::StatementPtr stmt;
    datlib::CursorPtr cursor;
    datlib::Descriptor columns;
    const char* sql = "SELECT 0.1::float8 + 0.2::float8, 1.0000000000000002::float8, 123.456::float8, 1.2345678::float4,"
                      " date '2024-02-01', '01/02/2024'::date, timestamp '2024-02-01 13:14:15', time '13:14:15.5',"
                      " interval '-1 days +2 hours 3 minutes', '\\x00ff5c78'::bytea";
    if (int32_t st = datlib::prepareAndOpen(conn, txn, sql, stmt, columns, cursor); st != datlib::kOk) return st;
    if (int32_t st = datlib::fetch(*cursor, columns); st != datlib::kOk) return st;
    const auto& c = columns.items;
    auto take = [&](std::size_t k, auto& value, std::size_t at = 0) {
        std::memcpy(&value, c[k].data.data() + at, sizeof value);
    };
    take(0, out.sum);
    take(1, out.nearOne);
    take(2, out.decimal);
    take(3, out.single);
    take(4, out.date);
    take(5, out.dayFirst);
    take(6, out.stampDate);
    take(6, out.stampTime, 4);
    out.time = blobValue(*stmt, c[7]);
    out.interval = blobValue(*stmt, c[8]);
    out.bytes = blobValue(*stmt, c[9]);
    return datlib::kOk;
}

// Each value reads as the server holds it: the floating-point ones with all their digits, the
// dates in ISO form, the interval in the server's own form, the bytes whole. `dayFirst`: the
// statement's own date text reads by the order of day and month the database or role set.
void expectAsHeld(const Read& r, bool dayFirst) {
    EXPECT_EQ(r.sum, 0.30000000000000004) << std::setprecision(17) << r.sum;
    EXPECT_EQ(r.nearOne, 1.0000000000000002) << std::setprecision(17) << r.nearOne;
    EXPECT_EQ(r.decimal, 123.456) << std::setprecision(17) << r.decimal;
    EXPECT_EQ(r.single, 1.2345678f) << std::setprecision(9) << r.single;
    EXPECT_EQ(r.date, 20240201);
    EXPECT_EQ(r.dayFirst, dayFirst ? 20240201 : 20240102);
    EXPECT_EQ(r.stampDate, 20240201);
    EXPECT_EQ(r.stampTime, 131415000);
    EXPECT_EQ(r.time, "13:14:15.5");
    EXPECT_EQ(r.interval, "-1 days +02:03:00");
    EXPECT_EQ(r.bytes, std::string("\x00\xff\x5c\x78", 4));
}

// A database, the role a connection logs in as, or the options of an entry's connect string may have the
// server write values in other forms than the driver reads: floating-point values rounded
// (extra_float_digits 0, every server's default before 12), dates in another style, intervals in
// another form, bytes escaped. Every value still reads as the server holds it.
TEST(ServerSettings, ValuesReadAsHeldWhateverTheDatabaseOrRoleSets) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    OwnDatabase db("UTF8", "SELECT 1");
    if (!db.ok()) return;
    const std::string role = "datlib_forms_" + std::to_string(getpid());
    ASSERT_TRUE(db.admin("CREATE ROLE " + role + " LOGIN"));
    struct Case {
        const char* setting;
        const char* value;
        bool dayFirst;
    } cases[] = {
        {"extra_float_digits", "0", false},   {"extra_float_digits", "-15", false},  {"DateStyle", "SQL, DMY", true},
        {"DateStyle", "German", true},        {"DateStyle", "Postgres, MDY", false}, {"IntervalStyle", "sql_standard", false},
        {"IntervalStyle", "iso_8601", false}, {"bytea_output", "escape", false},
    };
    for (const auto& c : cases) {
        for (const std::string& who : {"DATABASE " + db.name(), "ROLE " + role, std::string("options")}) {
            SCOPED_TRACE(who + " SET " + c.setting + " = " + c.value);
            const bool altered = who != "options";
            std::string extra = who == "ROLE " + role ? " user=" + role : "";
            if (altered) {
                ASSERT_TRUE(db.admin("ALTER " + who + " SET " + c.setting + " = '" + c.value + "'"));
            } else {
                // A blank inside an option's value is written after a backslash.
                extra = " options='-c " + std::string(c.setting) + "=";
                for (const char* v = c.value; *v; ++v) extra += *v == ' ' ? std::string("\\\\ ") : std::string(1, *v);
                extra += "'";
            }
            {
                datlib::ConnectionPtr conn = db.connect(extra);
                if (!conn) break;
                Read r;
                const int32_t st = readValues(*conn, nullptr, r);
                EXPECT_EQ(st, datlib::kOk) << db.messages();
                if (st == datlib::kOk) expectAsHeld(r, c.dayFirst);
            }
            if (altered) {
                ASSERT_TRUE(db.admin("ALTER " + who + " RESET " + c.setting));
            }
        }
    }
    EXPECT_TRUE(db.admin("DROP ROLE " + role));
}

// A statement that changes one of those forms in the session (a SET, a RESET ALL that goes back to
// what the database sets, a function's set_config, a block of code) is refused, with or without a
// transaction, and the form set back: the next statement reads every value as held. extra_float_digits
// and client_min_messages, which the server does not report, are asked behind every command, so that
// a change is refused by the statement that made it, whatever it reads (floats inside an array or a
// text come rounded from then on). A change of the order of day and month alone is kept, as is a
// level of messages that still sends warnings. A statement that changes the session's time zone while
// its rows with times of a zone are sent is refused too (one that only sets it is followed).
TEST(ServerSettings, AStatementThatChangesAFormIsRefusedAndTheFormSetBack) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    OwnDatabase db("UTF8", "SELECT 1");
    if (!db.ok()) return;
    ASSERT_TRUE(db.admin("ALTER DATABASE " + db.name() + " SET DateStyle = 'SQL, DMY'"));
    ASSERT_TRUE(db.admin("ALTER DATABASE " + db.name() + " SET extra_float_digits = 0"));
    ASSERT_TRUE(db.admin("ALTER DATABASE " + db.name() + " SET IntervalStyle = sql_standard"));
    ASSERT_TRUE(db.admin("ALTER DATABASE " + db.name() + " SET TimeZone = UTC"));
    struct Case {
        const char* sql;
        std::string refused;  // what the refusal of the statement says ("" for none)
        bool dayFirst;
    } cases[] = {
        {"SET DateStyle = German", "DateStyle is now German, DMY", true},
        {"SELECT set_config('DateStyle', 'Postgres, MDY', false)", "DateStyle is now Postgres, MDY", true},
        {"SET IntervalStyle = iso_8601", "IntervalStyle is now iso_8601", true},
        {"SET extra_float_digits = 0", "extra_float_digits is now 0", true},
        {"RESET ALL", "DateStyle is now SQL, DMY", true},
        {"SELECT 1.5::float8, set_config('extra_float_digits', '-15', false)", "extra_float_digits is now -15", true},
        {"SELECT set_config('extra_float_digits', '-15', false)", "extra_float_digits is now -15", true},
        {"DO $$ BEGIN PERFORM set_config('extra_float_digits', '0', false); END $$", "extra_float_digits is now 0", true},
        {"SELECT ARRAY[0.1::float8], set_config('extra_float_digits', '0', true)", "extra_float_digits is now 0", true},
        {"SET client_min_messages = error", "client_min_messages is now error", true},
        {"SELECT set_config('client_min_messages', 'error', false)", "client_min_messages is now error", true},
        {"SET client_min_messages = notice", "", true},
        {"SET standard_conforming_strings = off", "standard_conforming_strings is now off", true},
        {"SET DateStyle = MDY", "", false},
        {"SET TimeZone = 'America/New_York'", "", true},
        {"SELECT now(), set_config('TimeZone', 'America/New_York', false)",
         "changed the session's time zone to America/New_York while its rows were sent", true},
    };
    const std::map<std::string, std::string> setBack = {{"DateStyle", "ISO, DMY"},
                                                        {"IntervalStyle", "postgres"},
                                                        {"extra_float_digits", "3"},
                                                        {"client_min_messages", "warning"},
                                                        {"standard_conforming_strings", "on"}};
    auto expectRefusal = [&](const std::string& said, const std::string& what) {
        if (what.find("time zone") != std::string::npos) {
            EXPECT_NE(said.find("The statement " + what), std::string::npos) << said;
            EXPECT_NE(said.find("it is refused, and the zone set back to UTC."), std::string::npos) << said;
            return;
        }
        EXPECT_NE(said.find("The connection's " + what + " (a statement of the session changed it)"), std::string::npos) << said;
        const std::string setting = what.substr(0, what.find(' '));
        EXPECT_NE(said.find("the statement is refused, and the setting set back to " + setBack.at(setting) + "."),
                  std::string::npos)
            << said;
    };
    for (const auto& c : cases) {
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::string(c.sql) + (inTransaction ? ", in a transaction" : ""));
            datlib::ConnectionPtr own = db.connect();
            if (!own) return;
            datlib::Connection& conn = *own;
            datlib::TransactionPtr txn;
            if (inTransaction) {
                ASSERT_EQ(datlib::beginTransaction(conn, datlib::kAccessReadWrite, datlib::kIsolationDefault, txn), datlib::kOk);
            }
            {
                datlib::StatementPtr stmt;
                datlib::CursorPtr cursor;
                datlib::Descriptor columns;
                const int32_t st = datlib::prepareAndOpen(conn, txn.get(), c.sql, stmt, columns, cursor);
                const std::string said = db.messages();
                if (c.refused.empty()) {
                    EXPECT_EQ(st, datlib::kOk) << said;
                } else {
                    EXPECT_EQ(st, datlib::kErrType);
                    expectRefusal(said, c.refused);
                }
            }
            Read r;
            const int32_t st = readValues(conn, txn.get(), r);
            EXPECT_EQ(st, datlib::kOk) << db.messages();
            if (st == datlib::kOk) expectAsHeld(r, c.dayFirst);
            // The settings the server does not report are as the driver reads by.
            datlib::StatementPtr stmt;
            datlib::CursorPtr cursor;
            datlib::Descriptor columns;
            ASSERT_EQ(datlib::prepareAndOpen(conn, txn.get(),
                                             "SELECT ARRAY[0.1::float8 + 0.2::float8]::text,"
                                             " current_setting('client_min_messages')",
                                             stmt, columns, cursor),
                      datlib::kOk)
                << db.messages();
            ASSERT_EQ(datlib::fetch(*cursor, columns), datlib::kOk);
            EXPECT_EQ(blobValue(*stmt, columns.items[0]), "{0.30000000000000004}");
            EXPECT_NE(blobValue(*stmt, columns.items[1]), "error");
            if (txn) {
                EXPECT_EQ(datlib::rollback(txn), datlib::kOk);
            }
        }
    }
}

// Without the question prepared (a server that refused to prepare it), the settings the server does
// not report are asked after every command that ran: a statement that changes one is refused itself
// whatever it reads, never the innocent one after it. A commit whose deferred trigger changes one,
// which nothing can undo, stands on either road, however it is given, answered kSuccessWithInfo with
// what was set back.
TEST(ServerSettings, AChangeIsFoundBehindTheCommandThatMadeItOnEitherRoad) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    OwnDatabase db("UTF8", "CREATE TABLE marked (k integer);"
                           " CREATE FUNCTION round_floats() RETURNS trigger LANGUAGE plpgsql AS"
                           " $$ BEGIN PERFORM set_config('extra_float_digits', '0', false); RETURN NULL; END $$;"
                           " CREATE CONSTRAINT TRIGGER round_floats AFTER INSERT ON marked DEFERRABLE INITIALLY DEFERRED"
                           " FOR EACH ROW EXECUTE FUNCTION round_floats()");
    if (!db.ok()) return;
    enum Way { kStatement, kImmediate, kOpened, kCommit };
    const std::pair<Way, const char*> ways[] = {{kStatement, "a statement's set_config"},
                                                {kImmediate, "COMMIT run at once"},
                                                {kOpened, "COMMIT prepared, then opened"},
                                                {kCommit, "the transaction's commit"}};
    for (const bool prepared : {true, false}) {
        for (const auto& [way, name] : ways) {
            SCOPED_TRACE(std::string(name) + (prepared ? "" : ", the question not prepared"));
            datlib::ConnectionPtr own = db.connect();
            if (!own) return;
            datlib::Connection& conn = *own;
            conn.savepointsPrepared = prepared;  // false: the road of a server that refused to prepare them
            datlib::TransactionPtr txn;
            ASSERT_EQ(datlib::beginTransaction(conn, datlib::kAccessReadWrite, datlib::kIsolationDefault, txn), datlib::kOk);
            ASSERT_EQ(datlib::executeImmediate(conn, txn.get(), "INSERT INTO marked VALUES (1)"), datlib::kOk) << db.messages();
            datlib::StatementPtr stmt;
            datlib::CursorPtr cursor;
            datlib::Descriptor columns;
            int32_t st = datlib::kOk;
            switch (way) {
            case kStatement:
                st = datlib::prepareAndOpen(conn, txn.get(), "SELECT set_config('extra_float_digits', '0', false)", stmt,
                                            columns, cursor);
                break;
            case kImmediate: st = datlib::executeImmediate(conn, txn.get(), "COMMIT"); break;
            case kOpened:
                ASSERT_EQ(datlib::prepare(conn, txn.get(), "COMMIT", stmt, columns), datlib::kOk) << db.messages();
                ASSERT_EQ(datlib::declareCursor(*stmt, cursor), datlib::kOk);
                st = datlib::openCursor(*cursor, nullptr);
                break;
            case kCommit: st = datlib::commit(txn); break;
            }
            const std::string said = db.messages();
            EXPECT_EQ(st, way == kStatement ? datlib::kErrType : datlib::kSuccessWithInfo) << said;
            EXPECT_NE(said.find("The connection's extra_float_digits is now 0"), std::string::npos) << said;
            EXPECT_NE(said.find(way == kStatement ? "the statement is refused, and the setting set back to 3."
                                                  : "the commit stands, and the setting set back to 3."),
                      std::string::npos)
                << said;
            cursor.reset();
            stmt.reset();
            Read r;
            const int32_t next = readValues(conn, txn.get(), r);
            EXPECT_EQ(next, datlib::kOk) << db.messages();
            if (next == datlib::kOk) expectAsHeld(r, false);
            if (txn) {
                EXPECT_EQ(datlib::rollback(txn), datlib::kOk);
            }
        }
    }
}

// A commit given as a statement (COMMIT, END, COMMIT AND CHAIN, PREPARE TRANSACTION) of a transaction the server
// gave up, which it answers with a rollback, is refused on each road a statement runs by, saying that nothing was
// committed; a ROLLBACK given as a statement goes as ever. The statements run outside a transaction of the
// driver's, which begins and ends its own: a failed one leaves the caller's transaction failed.
TEST(Transactions, ACommitTheServerAnswersWithARollbackIsRefused) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_SKIP() << "PostgreSQL is not running for the tests (start it with scripts/services.sh)";
    OwnDatabase db("UTF8", "CREATE TABLE t (k integer PRIMARY KEY)");
    if (!db.ok()) return;
    datlib::ConnectionPtr own = db.connect();
    if (!own) return;
    datlib::Connection& conn = *own;
    enum Road { kImmediate, kOpened, kPrepared };
    auto run = [&](Road road, const std::string& sql) {
        datlib::StatementPtr stmt;
        datlib::CursorPtr cursor;
        datlib::Descriptor columns;
        if (road == kImmediate) return datlib::executeImmediate(conn, nullptr, sql);
        if (road == kOpened) return datlib::prepareAndOpen(conn, nullptr, sql, stmt, columns, cursor);
        if (int32_t st = datlib::prepare(conn, nullptr, sql, stmt, columns); st < 0) return st;
        if (int32_t st = datlib::declareCursor(*stmt, cursor); st < 0) return st;
        return datlib::openCursor(*cursor, nullptr);
    };
    int key = 0;
    for (const char* end : {"COMMIT", "END", "COMMIT AND CHAIN", "PREPARE TRANSACTION 'kx'", "-- done\rCOMMIT", ";COMMIT", "ROLLBACK"}) {
        for (const Road road : {kImmediate, kOpened, kPrepared}) {
            SCOPED_TRACE(std::string(end) + ", road " + std::to_string(road));
            const std::string row = "INSERT INTO t VALUES (" + std::to_string(++key) + ")";
            ASSERT_EQ(run(kImmediate, "BEGIN"), datlib::kOk) << db.messages();
            ASSERT_EQ(run(kImmediate, row), datlib::kOk) << db.messages();
            ASSERT_LT(run(kImmediate, row), 0);
            db.messages();
            const int32_t st = run(road, end);
            const std::string said = db.messages();
            if (std::string(end) == "ROLLBACK") {
                EXPECT_EQ(st, datlib::kOk) << said;
            } else {
                EXPECT_EQ(st, datlib::kErrServer) << said;
                EXPECT_NE(said.find("The transaction was rolled back because a statement in it failed; nothing was committed."),
                          std::string::npos)
                    << said;
            }
            // A chained transaction the rollback began ends here.
            EXPECT_EQ(run(kImmediate, "ROLLBACK"), datlib::kOk) << db.messages();
        }
    }
}

}  // namespace
