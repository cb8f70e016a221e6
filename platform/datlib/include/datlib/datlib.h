// The database driver layer under the gateway: one environment with its queue of driver messages,
// connections, transactions, statements with parameter and column descriptors, cursors, procedure
// calls and blobs. It speaks PostgreSQL (libpq) whatever database kind an entry names; values always
// travel as bound parameters, never inside statement text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace datlib {

// Status codes. Negative values are failures; after one the driver's messages explain it.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoMoreRows = 100;
inline constexpr int32_t kBlobsPending = 266;     // execute: blob parameters must be written first
inline constexpr int32_t kSuccessWithInfo = 269;  // execute: ran, but the server raised warnings
inline constexpr int32_t kResultRow = 272;        // execute (Informix mode): outputs come as a row
inline constexpr int32_t kErrNoMemory = -15;
inline constexpr int32_t kErrConnect = -20;         // the server could not be reached or refused us
inline constexpr int32_t kErrServer = -21;          // the server refused a statement
inline constexpr int32_t kErrConnectionLost = -22;  // the server went away during a conversation
inline constexpr int32_t kErrState = -23;           // a handle or descriptor is missing or out of order
inline constexpr int32_t kErrType = -24;            // a value could not be converted
inline constexpr int32_t kErrNoProcedure = -25;     // the named procedure does not exist
inline constexpr int32_t kErrSyntax = -26;          // a procedure call text the driver cannot read
inline constexpr int32_t kErrNotStarted = -27;      // the environment was not initialised

// Driver types: the form a value has in an item's data buffer.
inline constexpr int32_t kChar = 1;        // L bytes, blank padded
inline constexpr int32_t kVarChar = 2;     // 16-bit count, then up to L - 2 bytes
inline constexpr int32_t kSmallInt = 4;    // 16-bit integer
inline constexpr int32_t kInteger = 5;     // 32-bit integer
inline constexpr int32_t kReal = 7;        // 32-bit float
inline constexpr int32_t kDouble = 8;      // 64-bit float
inline constexpr int32_t kBinary = 9;      // L bytes
inline constexpr int32_t kVarBinary = 10;  // 16-bit count, then up to L - 2 bytes
inline constexpr int32_t kBigInt = 11;     // 64-bit integer
inline constexpr int32_t kDate = 12;       // 32-bit yyyymmdd
inline constexpr int32_t kTimestamp = 14;  // 32-bit yyyymmdd, then 32-bit hh*10^7 + mm*10^5 + ss*10^3
inline constexpr int32_t kBinaryBlob = 17; // 32-bit blob id
inline constexpr int32_t kTextBlob = 18;   // 32-bit blob id
inline constexpr int32_t kLongVarChar = 19; // 32-bit count, then up to L - 4 bytes: a text parameter
                                            // longer than the 16-bit count of kVarChar can hold

// Item modes, set by the driver: input is taken from every mode but kModeNone and kModeOut, output
// is given to kModeOut and kModeInOut.
inline constexpr int32_t kModeNone = 1;
inline constexpr int32_t kModeOut = 2;
inline constexpr int32_t kModeIn = 3;
inline constexpr int32_t kModeInOut = 4;

// Database information items and transaction codes (see databaseInfo and beginTransaction).
inline constexpr int32_t kAccessReadWrite = 54;
inline constexpr int32_t kAccessReadOnly = 55;
inline constexpr int32_t kIsolationDefault = 61;
inline constexpr int32_t kIsolationReadUncommitted = 62;
inline constexpr int32_t kIsolationReadCommitted = 63;
inline constexpr int32_t kIsolationRepeatableRead = 64;
inline constexpr int32_t kIsolationSerializable = 65;
inline constexpr int32_t kIsolationSerializableStrict = 66;
inline constexpr int32_t kIsolationSnapshot = 76;

// One parameter or column. The caller of the driver sizes `data` to `length` bytes.
struct Item {
    int32_t type = 0;
    int32_t length = 0;
    int32_t nullable = 0;
    std::vector<unsigned char> data;
    unsigned char indicator = 0;  // non-zero = null; meaningful only when nullable
    int32_t mode = kModeNone;
    std::string name;
    bool cut = false;  // the last value put into the item was longer than the item and was cut
    // The last value of a fetched row given to the item could not be converted to its type: the item
    // holds nothing of that row (see fetch).
    bool unconverted = false;
    // A text column's declared length in characters (0: none declared). The server counts such a
    // length in characters, so `length` has room for that many characters of any width; a column
    // longer than a counted text can hold comes as a text blob instead.
    int32_t chars = 0;
    // A fixed text read from the server: the bytes of its value as the server gave it (its own padding
    // included); the rest of the item's room is blanks of the driver's.
    std::size_t given = 0;
    // A date and time of the session's time zone (a timestamp with time zone), which the driver's form
    // holds as that zone's time of day.
    bool zoned = false;
};

struct Descriptor {
    std::vector<Item> items;
};

// Options handed to initialize (the caller's window, a marker letter and the build state).
struct Options {
    int32_t state = 0;
    intptr_t window = 0;
    char letter = 'L';
};

class Connection;
class Transaction;
class Statement;
class Cursor;
class Blob;

// Handles release what they hold when they go; the records themselves stay inside the driver.
struct Release {
    void operator()(Connection* p) const noexcept;
    void operator()(Transaction* p) const noexcept;
    void operator()(Statement* p) const noexcept;
    void operator()(Cursor* p) const noexcept;
};
using ConnectionPtr = std::unique_ptr<Connection, Release>;
using TransactionPtr = std::unique_ptr<Transaction, Release>;
using StatementPtr = std::unique_ptr<Statement, Release>;
using CursorPtr = std::unique_ptr<Cursor, Release>;

class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    int32_t initialize(const Options& options);
    int32_t end();
    bool initialized() const { return initialized_; }

    // Next driver message: kOk and the text while messages remain, kNoMoreRows when none is left.
    int32_t nextMessage(std::string& text);
    void post(std::string text);
    void clearMessages() { messages_.clear(); }

private:
    bool initialized_ = false;
    Options options_;
    std::deque<std::string> messages_;
};

// Connections. The connect string is a libpq connection string.
int32_t attach(Environment& env, const std::string& dbName, const std::string& connectString,
               const std::string& kind, ConnectionPtr& out);
// One answer byte per item id: 1 alive, 2 to 5 and 17 the isolation levels the server runs by
// default (2 read uncommitted, 3 read committed, 4 repeatable read, 5 and 17 serializable),
// 29 read-write allowed, 44 snapshot isolation by default (never on this server).
int32_t databaseInfo(Connection& conn, const std::vector<unsigned char>& items, std::vector<unsigned char>& answers);
int32_t detach(ConnectionPtr& conn);
bool informixMode(const Connection& conn);

// Transactions.
int32_t beginTransaction(Connection& conn, int32_t access, int32_t isolation, TransactionPtr& out);
int32_t commit(TransactionPtr& txn);
int32_t rollback(TransactionPtr& txn);

// Statements. A text starting with "CALL " is a procedure call with placeholders ":pN" and the
// modes IN, OUT, IN OUT, and an optional RETURNING :pN; anything else is SQL with $1.. markers.
int32_t prepare(Connection& conn, Transaction* txn, const std::string& text, StatementPtr& out,
                Descriptor& columns);
// A prepared procedure call made ready to run again as a statement of its own (a call's statement
// may be kept and run as often as wanted: procedureInput, executeProcedure, procedureOutput).
void reuseStatement(Statement& stmt);
int32_t describeParameters(Statement& stmt, Descriptor& params);
int32_t describeColumns(Statement& stmt, Descriptor& columns);
int32_t freeStatement(StatementPtr& stmt);

// A statement that takes no values, prepared and run in one round trip with its cursor open on the
// rows (its columns described from its result); a procedure-call text goes the usual way.
int32_t prepareAndOpen(Connection& conn, Transaction* txn, const std::string& text, StatementPtr& out,
                       Descriptor& columns, CursorPtr& cursor);
int32_t declareCursor(Statement& stmt, CursorPtr& out);
int32_t openCursor(Cursor& cursor, const Descriptor* params);
// The next row into the column items. A row with a value that cannot be converted to its column's
// type (a date the driver's form does not hold, 'infinity', a number too large, a time of day its
// zone says twice) is still passed: every other column is converted, the item of each such value is
// marked `unconverted`, a message names it, and kErrType is returned; the next fetch reads the row
// after it.
int32_t fetch(Cursor& cursor, Descriptor& columns);
int32_t closeCursor(Cursor& cursor);
int32_t dropCursor(CursorPtr& cursor);

int32_t procedureInput(Statement& stmt, const Descriptor& params);
// kOk, kSuccessWithInfo, kResultRow, kBlobsPending, or a failure. kResultRow wins over
// kSuccessWithInfo; the warnings are then among the driver's messages all the same.
int32_t executeProcedure(Statement& stmt);
int32_t procedureOutput(Statement& stmt, Descriptor& params);

// A statement that went through is answered kOk, or kSuccessWithInfo where it was a COMMIT whose
// deferred triggers changed a setting values are read by: the commit stands, the driver set the setting
// back, and its messages say so. prepareAndOpen, openCursor and commit answer such a commit so too.
int32_t executeImmediate(Connection& conn, Transaction* txn, const std::string& sql);

// Blob parameters, after kBlobsPending: each call gives the next non-null blob parameter; the call
// after the last one runs the procedure and returns what executeProcedure would have (blob = null).
int32_t nextBlobParameter(Statement& stmt, Blob*& blob);
int32_t blobLength(Blob& blob, std::size_t bytes);
int32_t writeBlob(Blob& blob, std::size_t bytes, std::size_t& written, const void* data);
int32_t closeBlob(Blob& blob);
// Blob values of the current row or of the procedure's outputs, by the id in the item's data.
int32_t openBlob(Statement& stmt, uint32_t id, Blob*& blob);
// Reads up to `max` bytes; kNoMoreRows when the blob is exhausted.
int32_t readBlob(Blob& blob, std::size_t max, std::size_t& got, void* buffer);

// The statement text with each literal (quoted texts of every form, dollar-quoted bodies, numbers)
// replaced by "..."; the literals' contents go to `bodies` when given.
std::string maskLiterals(const std::string& sql, std::vector<std::string>* bodies = nullptr);
// How many of a UTF-8 text's `length` bytes fit in `room` bytes without splitting a character: one of
// UTF-8, and given a connection one of its server (a letter and the mark its server keeps with it as
// one character stay together).
std::size_t textFit(const unsigned char* text, std::size_t length, std::size_t room, const Connection* conn = nullptr);
// How many bytes of a NUL-terminated UTF-8 text hold its first `maxChars` characters, reading no
// more than `room` bytes and never ending inside a character; `chars` gets the characters taken. A
// byte that starts no well-formed character counts as one character of its own. Given a connection,
// the characters are its server's, as the driver sends them (a letter and its mark may be one).
std::size_t textChars(const unsigned char* text, std::size_t maxChars, std::size_t room, std::size_t& chars,
                      const Connection* conn = nullptr);
// The most bytes of UTF-8 that one character of the connection's server takes: a text of n of its
// characters takes at most n times as many (6 for EUC_JIS_2004, whose characters may be a letter and
// its mark, 4 for every other encoding).
std::size_t longestCharacter(const Connection& conn);
// The text with every occurrence of the values replaced by "...".
std::string scrubValues(std::string text, std::vector<std::string> values);
// The text with each byte that starts no UTF-8 character written as its value ("\xFC"), so that an
// explanation stays UTF-8 whatever bytes it quotes; a UTF-8 text comes back as it is.
std::string escapeStrayBytes(std::string text);

}  // namespace datlib
