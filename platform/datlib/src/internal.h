// Inner records of the driver: what a connection, transaction, statement, cursor and blob hold.
// Shared by the connection, statement and value sources of the driver, hidden from its callers.
#pragma once

#include "datlib/datlib.h"

#include <libpq-fe.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace datlib {

// Owns a PGresult.
struct Result {
    PGresult* r = nullptr;
    Result() = default;
    explicit Result(PGresult* p) : r(p) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
    Result& operator=(Result&& o) noexcept {
        if (this != &o) {
            reset();
            r = o.r;
            o.r = nullptr;
        }
        return *this;
    }
    ~Result() { reset(); }
    void reset() {
        if (r) PQclear(r);
        r = nullptr;
    }
    explicit operator bool() const { return r != nullptr; }
};

// What the server says about one procedure, and the statement that calls it.
struct ProcInfo {
    std::string qualified;          // schema-qualified, quoted by the server
    char kind = 'p';                // 'p' procedure, 'f' function
    std::vector<uint32_t> argTypes; // every argument, in order
    std::vector<char> argModes;     // 'i', 'o', 'b' (in out), 'v' (variadic), 't' (table column)
    bool hasResult = false;         // a function whose value is its own result (no OUT arguments)
    uint32_t resultType = 0;
    std::string sql;                // the call with $n markers for the inputs
    std::string prepared;           // name of the server-side prepared statement, empty until made
    int inputCount = 0;
    int outputCount = 0;
};

// One command to the server, as the statement paths send it.
struct Command {
    enum Kind { kParams, kPrepare, kDescribe, kPrepared } kind = kParams;
    const char* text = "";  // the statement text (kParams, kPrepare; kPrepared: only read, never sent)
    const char* name = "";  // the prepared statement's name (kPrepare, kDescribe, kPrepared)
    int count = 0;
    const char* const* values = nullptr;
    const int* lengths = nullptr;
    const int* formats = nullptr;
    bool secret = true;  // the values are the caller's, kept out of every explanation
};

// How the texts of a server in another encoding than UTF-8 are converted, by the driver itself: a
// server of SQL_ASCII holds bytes of no declared encoding, taken as UTF-8 when they are; one of another
// encoding is converted to and from UTF-8. Every text is read and written in the server's own encoding.
class EucCodes;
struct SingleBytes;
class ServerText {
public:
    ServerText() = default;
    ServerText(const ServerText&) = delete;
    ServerText& operator=(const ServerText&) = delete;
    ~ServerText();
    // Takes the server's encoding; false (and no conversion) for one the driver cannot convert.
    bool open(const std::string& server);
    // Whether open takes the encoding.
    static bool knows(const std::string& encoding);
    // Whether the encoding is one of a byte a character that open takes.
    static bool singleByte(const std::string& encoding);
    void close();
    // Whether texts travel in the server's encoding and are converted here.
    bool converts() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // The most bytes the UTF-8 form of one character of a server of `encoding` takes, as the server
    // counts its characters (a code of EUC_JIS_2004 may read as a letter and the mark joined to it): a
    // column of n characters holds at most n times as many bytes of UTF-8, whoever converts them.
    static std::size_t longestCharacter(const std::string& encoding);
    // The most bytes of UTF-8 that one byte of a text of `encoding` reads as: a name of the server holds
    // a number of bytes of its own encoding.
    static std::size_t widestByte(const std::string& encoding);
    // The conversions; false, with `at` the byte of the input where the first text that cannot be
    // converted starts.
    bool toUtf8(std::string_view in, std::string& out, std::size_t& at) const;
    bool fromUtf8(std::string_view in, std::string& out, std::size_t& at) const;
    // A text of the server for an explanation or a name: UTF-8, each byte that cannot be converted
    // shown by its value.
    std::string readable(const char* text) const;
    // Why a value of the server cannot be read as UTF-8 ("bytes that ..."), or a text of ours cannot be
    // sent ("is no UTF-8 text ...", "holds a character ..."); empty when it can.
    std::string unreadable(std::string_view text) const;
    std::string unsendable(std::string_view text) const;

private:
    std::string name_;
    bool bytes_ = false;
    const EucCodes* euc_ = nullptr;  // an encoding of several bytes a character, by the server's own codes
    const SingleBytes* single_ = nullptr;  // a single-byte encoding
};

// The characters of a server as its own encoding counts them, in the UTF-8 texts the driver hands
// over: one a code point, but for the pairs an encoding keeps as one character (a kana and its sound
// mark, a letter and its accent in EUC_JIS_2004). The database's encoding decides, whoever converts:
// a database of EUC_JIS_2004 read in UTF-8 still counts such a pair once.
class ServerCharacters {
public:
    void open(const std::string& serverEncoding);
    // Whether the server keeps `second` with the character `first` before it as one character.
    bool joins(char32_t first, char32_t second) const;
    // Whether a character it keeps with `first` may start with `head`, the bytes of UTF-8 that are
    // all a text holds of the character after `first`.
    bool mayJoin(char32_t first, std::string_view head) const;
    // Whether any two characters are kept as one.
    bool pairs() const { return pairs_ != nullptr; }
    // The most bytes of UTF-8 one character takes.
    std::size_t longest() const { return longest_; }

private:
    const EucCodes* pairs_ = nullptr;
    std::size_t longest_ = 4;
};

class Connection {
public:
    Environment* env = nullptr;
    PGconn* pg = nullptr;
    std::string name;
    bool informix = false;
    Transaction* txn = nullptr;
    std::map<std::string, std::shared_ptr<ProcInfo>> procs;
    int preparedCount = 0;
    std::vector<std::string> warnings;
    // A server whose encoding is not UTF-8 is read and written in its own, and the driver converts
    // each text itself (see ServerText): a text value that cannot be read as UTF-8 is refused where it
    // is read (naming the value, so that the rows around it still come), and a text that cannot be
    // sent in the server's encoding is refused before it is sent.
    ServerText codec;
    // The client encoding the connection's texts come and go in, as the driver reads them (UTF8: the
    // server converts). A statement may change it (a SET, a function's set_config): see followEncoding.
    std::string clientEncoding;
    // The server's own encoding, which decides how many bytes of UTF-8 a column of n characters holds,
    // and its characters (see ServerCharacters), which a cut of a text never parts.
    std::string serverEncoding;
    ServerCharacters characters;
    // Why the command `run` was asked to send was refused unsent, or undone (see serverFailure).
    std::string refusal;
    // What the statement, carried out past undoing (a commit), changed of the settings values are read
    // by, set back since: it stands, and is answered with this as a warning (see carriedOut).
    std::string setBack;
    // The connection's DateStyle: ISO, set at attach whatever the database or role sets, with the order
    // of day and month the connection has (which statements may change, see keepForms).
    std::string dateStyle;
    // Where a time zone's clocks go back, its times of day in between are said twice, once at each
    // offset: such a time names no one moment, and written back would be stored as the other. Per zone
    // (the session's TimeZone, which a statement may change): the years asked of the server, and the
    // times said twice in them, [first, end) in seconds from 1970-01-01 0:00 of the zone's clock.
    struct Folds {
        std::set<int> years;
        std::vector<std::pair<int64_t, int64_t>> twice;
    };
    std::map<std::string, Folds> folds;

    // A failed statement undoes only itself. The transaction's BEGIN travels with the first command
    // of its first statement; every later statement starts under a savepoint set in the same round
    // trip as its first command. A failure rolls the server back to where the statement began.
    // Savepoints are not released one by one (a release per statement is a command of its own on
    // every call): each statement's savepoint nests in the one before, and the whole run is released
    // at once through the name of its first ("kx_base") when it reaches kSavepointRun. Rolling back
    // to the newest savepoint still undoes only the failed statement.
    // The release of kx_base takes every savepoint set after it with it, and a rollback to one of the
    // driver's names goes to the newest of that name: the run in progress always lies above every
    // savepoint of the caller's own. A caller's SAVEPOINT, RELEASE or ROLLBACK TO ends it, and the next
    // statement opens a run of its own above what the command left. Nothing of the driver's stays below a
    // savepoint of the caller's (see liftSavepoint), so that the levels the server holds for the driver
    // never grow with the caller's savepoints: at most a run on top.
    static constexpr int kSavepointRun = 32;
    std::string beginText;  // the BEGIN of the caller's transaction
    enum class Savepoint { kNone, kClean, kUsed } savepoint = Savepoint::kNone;  // the newest one
    int savepointDepth = 0;  // savepoints open in the run in progress (the first named kx_base)
    // The statement was a commit (COMMIT, END, PREPARE TRANSACTION) that the server answered with a rollback,
    // its transaction having failed: nothing was committed (see carriedOut).
    bool commitRolledBack = false;
    // How the statement is undone (kLost: it cannot be alone, and its transaction goes whole).
    enum class Undo { kNone, kTransaction, kSavepoint, kLost } undo = Undo::kNone;
    bool statementOpen = false;  // the current statement has sent its first command
    // The savepoint commands and the question for the settings the server does not report are
    // prepared statements of the connection.
    bool savepointsPrepared = false;
    // Texts of the current statement that must never reach an explanation: its literals and values.
    // Both are gathered only once the server answers with a text (a failure or a warning): the
    // statement's text waits in `literalText` until then.
    std::vector<std::string> secrets;
    std::string literalText;

    // Marks the start of a statement: the next command carries what the transaction owes first.
    void startStatement();
    // A transaction begins, or a statement ended one: none of its savepoints is open, the driver's nor the caller's.
    void forgetSavepoints();
    // Sends one command (with the transaction's BEGIN or the statement's savepoint ahead of it in the
    // same round trip when it is the statement's first) and returns its result; when a command sent
    // ahead fails, that failure is returned instead. `first`, when given, goes in the same round
    // trip just before the command (a statement's prepare before its description). The statement's text
    // (that of `cmd`, or of the prepare `first` ahead of a prepared statement's run) tells which of the
    // caller's savepoints a SAVEPOINT, RELEASE or ROLLBACK TO names.
    Result run(const Command& cmd, const Command* first = nullptr);
    // Keeps the values a command carries, so that the server's texts cannot repeat them (run does,
    // when the command failed or raised warnings; the values stay the caller's until then).
    void keepSecrets(const Command& cmd);
    // The literals of the statement's text among the secrets, before a server's text is shown.
    void keepLiterals();
    // After a failed command of the statement: puts the server back where the statement began.
    void undoStatement();
    // After a caller's SAVEPOINT went through under the statement's savepoint (`said`, its text): the run of the
    // driver's below it is released, taking the caller's savepoint with it, and the savepoint set again in the same
    // round trip, where nothing of the driver's lies below it (a savepoint the server took once it takes again).
    // A null result when it was; else the failure, the transaction rolled back.
    Result liftSavepoint(const char* said);
    // The caller's savepoint command `said` (which went through once, and so goes through again) sent once more, in the
    // server's encoding, `ahead` before it in the same round trip.
    Result sayAgain(const char* said, const Command* ahead, std::size_t aheadCount);
    // One of the driver's savepoint commands: the statement prepared at attach under the name `prepared`, or its
    // text where the server refused to prepare it.
    Command driversCommand(const char* prepared, const char* text) const;
    // Rolls the transaction back whole (a statement that cannot be undone alone).
    void rollBackWhole();
    // After every command, with its result: a client encoding the server now reports other than the
    // one the texts were read in is followed (the driver converts it, or the server does for UTF8). One
    // the driver cannot convert is not, nor one that came while rows were sent (the rows before it are
    // in the old one): the statement is undone, the encoding set back, and why is given (empty when
    // the texts are read right). A statement that ended its transaction (a commit), which nothing can
    // undo, is not refused: the encoding is set back and `setBack` says so.
    std::string followEncoding(const Result& res);
    // After every command, with its result: the settings that decide the forms values are read in,
    // which attach set (floating-point values in all their digits, dates and times in ISO form,
    // intervals in the server's own, every warning sent), are as attach left them. The server reports
    // a change of DateStyle (one of its order of day and month alone is followed) and of
    // IntervalStyle; extra_float_digits and client_min_messages it does not: `answer` is the result of
    // the question for them that went behind the command (without it they are asked after the command,
    // unless nothing ran: a statement's description). A changed one is refused as a changed encoding
    // is: the statement is undone, the settings set back, and why is given (empty when the forms are
    // kept). A statement that ended its transaction (a commit, a rollback), which nothing can undo, is
    // not refused: the settings are set back and `setBack` says so. A question that failed gives its
    // failure to `res`, but behind such a statement, which stands: `setBack` says it could not be asked.
    std::string keepForms(Result& res, Result* answer = nullptr);
    // The session's time zone, as the server reports it.
    std::string zone() const;
    // After every command, with its result: where the session's zone says a time of day twice in each
    // year of the times with zone the rows hold that was not asked before, asked of the server in one
    // round trip. A question that fails gives its failure to `res`.
    void learnFolds(Result& res);
    // Whether the time of day `wall` (seconds from 1970-01-01 0:00 of the zone's clock) of `year` is one
    // `zone` says twice; nothing when that year of the zone is not known.
    std::optional<bool> saidTwice(const std::string& zone, int year, int64_t wall) const;
    ~Connection();
};

class Transaction {
public:
    Connection* conn = nullptr;
};

class Blob {
public:
    Statement* stmt = nullptr;
    int item = -1;         // parameter item being written, -1 for a value being read
    bool text = false;
    std::string bytes;
    std::size_t pos = 0;
    std::size_t declared = 0;
    bool open = false;
};

class Statement {
public:
    Connection* conn = nullptr;
    bool isCall = false;
    // SQL statements
    std::string sql;
    std::vector<uint32_t> paramTypes;
    std::vector<uint32_t> columnTypes;
    std::vector<int> columnMods;
    std::vector<std::string> columnNames;
    // procedure calls
    std::shared_ptr<ProcInfo> proc;
    std::vector<int> itemArg;  // per parameter item: the argument index, or -1 for the function result
    std::vector<int> inputItems;  // per value the call sends, in order: its parameter item (-1: none)
    std::vector<std::optional<std::string>> inputs;  // per parameter item
    std::vector<int> inputBinary;
    std::vector<int> pendingBlobs;  // items still to be written as blobs
    std::size_t nextBlob = 0;
    Blob writing;
    Result callResult;
    // The values of the call being sent; kept here so that a call run again reuses their room.
    std::vector<const char*> callValues;
    std::vector<int> callLengths, callFormats;
    bool executed = false;
    // values read as blobs (of procedure outputs or of the current row), by id - 1
    std::vector<Blob> values;
    // Why serverToItem refused the last value it was given, where its text alone does not tell (a
    // number beyond a double); empty otherwise.
    std::string refusedWhy;
    // The session's time zone when the statement's rows (or a call's outputs) came: their times with
    // zone are times of day of it.
    std::string zone;
    Cursor* cursor = nullptr;
};

class Cursor {
public:
    Statement* stmt = nullptr;
    Result rows;
    int row = -1;
    bool open = false;
    bool fromCall = false;
};

// Posts the server's explanation of a failure and tells which failure it was.
// `endOfTransaction`: the failure came at the transaction's end, where deferred checks may quote
// values of any of its statements, which are no longer known; their details are not shown.
int32_t serverFailure(Connection& conn, const PGresult* res, bool endOfTransaction = false);
// What a statement that went through is answered: kOk, or kSuccessWithInfo when it was carried out past
// undoing and the driver set back a setting it changed, the warning among the driver's messages; a commit
// the server answered with a rollback is refused (kErrServer), nothing having been committed.
int32_t carriedOut(Connection& conn);

// Where a text value read from a server of another encoding cannot be converted to UTF-8: what the
// explanation of the value says (empty for a value that can).
std::string notText(const Statement& stmt, const Item& item, const char* value, int length);

// Driver form of a value to the server's text (or binary) form; nothing for a null.
int32_t itemToServer(const Item& item, std::optional<std::string>& out, bool& binary);
// The server's text form into an item; blobs go into stmt.values and the item gets their id.
int32_t serverToItem(const char* text, int length, bool isNull, Item& item, Statement& stmt);
// The driver type, length and declared characters of an item for a server type (of a result column
// or an SQL parameter) of a server of `serverEncoding`, whose characters decide how many bytes of
// UTF-8 a text of a declared length may take.
void typeForServer(uint32_t oid, int typmod, bool parameter, Item& item, const std::string& serverEncoding = "UTF8");

}  // namespace datlib
