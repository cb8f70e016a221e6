// The driver environment, connections, database information, transactions and immediate
// statements: everything that talks to the server outside a prepared statement.
#include "internal.h"
#include "utf8/characters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace datlib {

Environment::Environment() = default;
Environment::~Environment() = default;

int32_t Environment::initialize(const Options& options) {
    // The options block is complete only once its builder marked it so.
    if (options.state != 5) {
        post("The driver options are incomplete.");
        return kErrState;
    }
    options_ = options;
    initialized_ = true;
    return kOk;
}

int32_t Environment::end() {
    initialized_ = false;
    messages_.clear();
    return kOk;
}

int32_t Environment::nextMessage(std::string& text) {
    text.clear();
    if (messages_.empty()) return kNoMoreRows;
    text = std::move(messages_.front());
    messages_.pop_front();
    return kOk;
}

void Environment::post(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // An explanation is UTF-8 text: a byte of a server that keeps its texts as bytes (a name it quotes)
    // is written as its value.
    text = escapeStrayBytes(std::move(text));
    if (!text.empty()) messages_.push_back(std::move(text));
}

std::string escapeStrayBytes(std::string text) {
    if (utf8::FirstStrayByte(text) == std::string::npos) return text;
    static const char hex[] = "0123456789ABCDEF";
    std::string clean;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = utf8::SequenceLength(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (n == 1 && byte >= 0x80) clean += std::string{'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        else clean.append(text, at, n);
        at += n;
    }
    return clean;
}

Connection::~Connection() {
    if (pg) PQfinish(pg);
}

namespace {

void noticeReceiver(void* arg, const PGresult* res) {
    auto* conn = static_cast<Connection*>(arg);
    const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    // Only warnings tell the caller something went wrong; notices are chatter.
    if (severity && std::strcmp(severity, "WARNING") == 0) {
        const char* msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        conn->warnings.emplace_back("WARNING: " + conn->codec.readable(msg));
    }
}

bool connectionLost(const Connection& conn) { return !conn.pg || PQstatus(conn.pg) == CONNECTION_BAD; }

}  // namespace

int32_t serverFailure(Connection& conn, const PGresult* res, bool endOfTransaction) {
    Environment& env = *conn.env;
    if (!res && !conn.refusal.empty()) {
        // Nothing was sent, or what was sent is undone: the server is where it was.
        env.post(conn.refusal);
        conn.refusal.clear();
        return kErrType;
    }
    // The server's texts may quote what the statement carried (a key that already exists, a value
    // that is no number): those values are taken out before the texts reach an explanation.
    conn.keepLiterals();
    // They are in the server's encoding, and may quote values that UTF-8 has no character for.
    auto clean = [&](const char* text) { return scrubValues(conn.codec.readable(text), conn.secrets); };
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) {
        const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        // The severity word is in the server's language, and so in its encoding, as the message is;
        // the state comes from the server too.
        std::string text = (severity ? clean(severity) : std::string("ERROR")) + (state ? " " + clean(state) : "") +
                           ": " + clean(primary);
        env.post(text);
        // A deferred check failing at the end names the row of whichever statement made it ("Key
        // (name)=(...) already exists"), and those values were the caller's: the detail says only
        // that it was held back.
        if (const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL))
            env.post(endOfTransaction ? std::string("DETAIL: not shown, as it may quote values of the transaction's statements.")
                                      : "DETAIL: " + clean(detail));
        if (const char* hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT)) env.post("HINT: " + clean(hint));
    } else {
        std::string text = conn.pg ? clean(PQerrorMessage(conn.pg)) : "";
        env.post(text.empty() ? std::string("The server did not answer.") : text);
    }
    conn.undoStatement();
    if (connectionLost(conn)) {
        env.post("The connection to the database server was lost.");
        return kErrConnectionLost;
    }
    return kErrServer;
}

namespace {

// The server answers a commit of a transaction it could not keep with a rollback: the caller must hear that
// its changes are gone.
int32_t notCommitted(Connection& conn) {
    conn.env->post("The transaction was rolled back because a statement in it failed; nothing was committed.");
    return kErrServer;
}

}  // namespace

int32_t carriedOut(Connection& conn) {
    if (conn.commitRolledBack) return notCommitted(conn);
    if (conn.setBack.empty()) return kOk;
    conn.env->post(std::move(conn.setBack));
    conn.setBack.clear();
    return kSuccessWithInfo;
}

namespace {

bool sendCommand(PGconn* pg, const Command& cmd) {
    switch (cmd.kind) {
    case Command::kParams:
        return PQsendQueryParams(pg, cmd.text, cmd.count, nullptr, cmd.values, cmd.lengths, cmd.formats, 0) == 1;
    case Command::kPrepare: return PQsendPrepare(pg, cmd.name, cmd.text, 0, nullptr) == 1;
    case Command::kDescribe: return PQsendDescribePrepared(pg, cmd.name) == 1;
    case Command::kPrepared:
        return PQsendQueryPrepared(pg, cmd.name, cmd.count, cmd.values, cmd.lengths, cmd.formats, 0) == 1;
    }
    return false;
}

PGresult* runCommandNow(PGconn* pg, const Command& cmd) {
    switch (cmd.kind) {
    case Command::kParams: return PQexecParams(pg, cmd.text, cmd.count, nullptr, cmd.values, cmd.lengths, cmd.formats, 0);
    case Command::kPrepare: return PQprepare(pg, cmd.name, cmd.text, 0, nullptr);
    case Command::kDescribe: return PQdescribePrepared(pg, cmd.name);
    case Command::kPrepared: return PQexecPrepared(pg, cmd.name, cmd.count, cmd.values, cmd.lengths, cmd.formats, 0);
    }
    return nullptr;
}

// The commands ahead and the command itself in one round trip, and `after` (when given) behind it,
// whose result goes to `afterResult`. The result is the command's, or the first failure of a command
// ahead (after which the server skipped the rest), whose place `failedAhead` (when given) is set to.
Result pipeline(PGconn* pg, const Command* ahead, std::size_t aheadCount, const Command& cmd,
                const Command* after = nullptr, Result* afterResult = nullptr, std::size_t* failedAhead = nullptr) {
    std::size_t unused;
    std::size_t& failedAt = failedAhead ? *failedAhead : unused;
    failedAt = aheadCount;
    if (PQenterPipelineMode(pg) != 1) {
        // Not possible here (a connection that is not idle): one command after the other instead.
        for (std::size_t k = 0; k < aheadCount; ++k) {
            const Command& a = ahead[k];
            Result r(runCommandNow(pg, a));
            if (!r || PQresultStatus(r.r) != PGRES_COMMAND_OK) {
                failedAt = k;
                return r;
            }
        }
        Result r(runCommandNow(pg, cmd));
        const ExecStatusType st = r ? PQresultStatus(r.r) : PGRES_FATAL_ERROR;
        if (after && (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)) *afterResult = Result(runCommandNow(pg, *after));
        return r;
    }
    bool sent = true;
    for (std::size_t k = 0; k < aheadCount; ++k) sent = sent && sendCommand(pg, ahead[k]);
    sent = sent && sendCommand(pg, cmd) && (!after || sendCommand(pg, *after)) && PQpipelineSync(pg) == 1;
    Result failed, last;
    if (sent) {
        for (std::size_t k = 0; k <= aheadCount + (after ? 1 : 0); ++k) {
            Result r(PQgetResult(pg));
            if (!r) break;
            // Each command's results end with a null.
            while (PGresult* more = PQgetResult(pg)) PQclear(more);
            if (k < aheadCount) {
                if (!failed && PQresultStatus(r.r) != PGRES_COMMAND_OK) {
                    failed = std::move(r);
                    failedAt = k;
                }
            } else if (k == aheadCount) {
                last = std::move(r);
            } else {
                *afterResult = std::move(r);
            }
        }
    }
    // Everything up to the synchronisation point is read before the connection leaves the mode
    // (asking to leave earlier fails, and leaves a text among the connection's errors).
    for (int spins = 0; sent && spins < 64; ++spins) {
        PGresult* r = PQgetResult(pg);
        if (!r) {
            if (PQstatus(pg) == CONNECTION_BAD) break;
            continue;
        }
        const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced) break;
    }
    for (int spins = 0; PQexitPipelineMode(pg) != 1 && spins < 64; ++spins) {
        PGresult* r = PQgetResult(pg);
        if (r) PQclear(r);
        else if (PQstatus(pg) == CONNECTION_BAD) break;
    }
    return failed ? std::move(failed) : std::move(last);
}

}  // namespace

namespace {

// The tag of a command's result: what the server did ("SELECT 2", "COMMIT"); empty for a statement's
// description, which runs nothing, and for no result.
const char* commandTag(const Result& res) { return res ? PQcmdStatus(res.r) : ""; }

// What a command whose result this is did to the transaction it ran in, where it ended it ("commit", also of
// one prepared for a later commit, or "rollback"; chained or not): nothing of it can be undone any more, and
// no savepoint set before it is there any more. Nothing for any other command. A caller's ROLLBACK TO one of
// its savepoints has the tag of a rollback, and cannot be undone either: it took the statement's own
// savepoint with it (but not the transaction's others, see CallerCommand).
const char* transactionEnd(const Result& res) {
    const char* tag = commandTag(res);
    if (std::strcmp(tag, "COMMIT") == 0 || std::strcmp(tag, "PREPARE TRANSACTION") == 0) return "commit";
    if (std::strcmp(tag, "ROLLBACK") == 0) return "rollback";
    return nullptr;
}

// A word of a statement's text, as the server's scanner reads it.
struct Word {
    bool found = false;   // false at the text's end
    bool known = true;    // `key` is what the server keys the word by
    bool quoted = false;  // written in double quotes (or in escapes): a name, never a keyword
    bool escaped = false;  // written in escapes (U&"...")
    std::string key;
};

// Past blanks and comments ("--" to the line's end, which a carriage return or a line feed makes, "/* */" nested).
void skipBlanks(std::string_view text, std::size_t& at) {
    for (;;) {
        while (at < text.size() && std::string_view(" \t\n\r\f\v").find(text[at]) != std::string_view::npos) ++at;
        if (text.substr(at, 2) == "--") {
            at = std::min(text.find_first_of("\r\n", at), text.size());
        } else if (text.substr(at, 2) == "/*") {
            for (int depth = 0; at < text.size();) {
                const std::string_view two = text.substr(at, 2);
                at += two == "/*" || two == "*/" ? 2 : 1;
                if (two == "/*") ++depth;
                if (two == "*/" && --depth == 0) break;
            }
        } else {
            return;
        }
    }
}

// The characters of a name written in escapes (what U&"..." holds, each "" made one "), each escape begun by
// `escape`: \XXXX, \+XXXXXX (a pair of halves making one character) or the escape character twice; as UTF-8, or
// nothing where the server would refuse it.
std::optional<std::string> unescaped(std::string_view body, char escape) {
    std::string out;
    char32_t high = 0;  // the first half of a pair, waiting for its second
    for (std::size_t k = 0; k < body.size();) {
        if (body[k] != escape || (k + 1 < body.size() && body[k + 1] == escape)) {
            if (high) return std::nullopt;
            out += body[k];
            k += body[k] == escape ? 2 : 1;
            continue;
        }
        const bool six = k + 1 < body.size() && body[k + 1] == '+';
        const std::size_t from = k + (six ? 2 : 1), digits = six ? 6 : 4;
        if (from + digits > body.size()) return std::nullopt;
        char32_t cp = 0;
        for (std::size_t d = from; d < from + digits; ++d) {
            const char c = body[d];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) return std::nullopt;
            cp = cp * 16 + static_cast<char32_t>(v);
        }
        k = from + digits;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (high) return std::nullopt;
            high = cp;
            continue;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (!high) return std::nullopt;
            cp = 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00);
            high = 0;
        } else if (high) {
            return std::nullopt;
        }
        if (cp == 0 || cp > 0x10FFFF) return std::nullopt;
        utf8::AppendCharacter(out, cp);
    }
    if (high) return std::nullopt;
    return out;
}

// The word at `at`, past blanks and comments, none at the statement's end (its ";" too): an unquoted one folded as
// the server folds it (A to Z to lower case), a quoted one as written, "" for '"', one in escapes (U&"...", UESCAPE
// 'c' after it naming another escape character) as the characters they stand for. Not known: anything that is no
// word, and a name of letters beyond ASCII that a server of a byte a character may fold by its locale (which folds
// a quoted name no more).
// A name of 64 bytes or more is kept whole: the server cuts it, but the same name is always cut the same way,
// so that two names the driver keys alike are keyed alike by the server too.
Word nextWord(std::string_view text, std::size_t& at, bool utf8Server) {
    skipBlanks(text, at);
    Word w;
    if (at >= text.size() || text[at] == ';') return w;
    w.found = true;
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    const bool escaped = (text[at] == 'U' || text[at] == 'u') && text.substr(at + 1, 2) == "&\"";
    if (text[at] == '"' || escaped) {
        w.quoted = true;
        w.escaped = escaped;
        at += escaped ? 3 : 1;
        bool closed = false;
        for (; at < text.size(); ++at) {
            if (text[at] == '"' && text.substr(at, 2) != "\"\"") {
                closed = true;
                break;
            }
            if (text[at] == '"') ++at;
            w.key += text[at];
        }
        at = std::min(at + 1, text.size());
        w.known = closed;
        if (!escaped || !closed) return w;
        char escape = '\\';
        std::size_t after = at;
        if (const Word next = nextWord(text, after, utf8Server); next.found && !next.quoted && next.key == "uescape") {
            skipBlanks(text, after);
            if (text.substr(after, 1) != "'" || after + 2 >= text.size() || text[after + 2] != '\'') {
                w.known = false;
                return w;
            }
            escape = text[after + 1];
            at = after + 3;
        }
        const std::optional<std::string> name = unescaped(w.key, escape);
        w.known = name.has_value();
        w.key = name.value_or("");
    } else if (letter(text[at])) {
        for (; at < text.size() && (letter(text[at]) || (text[at] >= '0' && text[at] <= '9') || text[at] == '$'); ++at) {
            const char c = text[at];
            w.key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            w.known = w.known && (utf8Server || static_cast<unsigned char>(c) < 0x80);
        }
    } else {
        w.known = false;
    }
    return w;
}

// The first word of a statement, past the empty statements the server passes over ahead of it (";").
Word firstWord(std::string_view text, std::size_t& at, bool utf8Server) {
    for (skipBlanks(text, at); at < text.size() && text[at] == ';'; skipBlanks(text, at)) ++at;
    return nextWord(text, at, utf8Server);
}

// What a caller's statement did to the transaction's savepoints, read from its text once the server's tag
// said which command it was: a SAVEPOINT, a RELEASE or a ROLLBACK TO (of a name the server may take for one of
// the driver's, or not), or a commit the server answered with a rollback.
struct CallerCommand {
    enum Kind { kOther, kSavepoint, kRelease, kRollbackTo, kCommitRolledBack } kind = kOther;
    bool driversName = false;  // the name is kx_base or kx_statement, or written in escapes the driver cannot read
};

CallerCommand callerCommand(std::string_view tag, const char* text, bool utf8Server) {
    CallerCommand out;
    if (tag != "SAVEPOINT" && tag != "RELEASE" && tag != "ROLLBACK") return out;
    const std::string_view said = text ? text : "";
    std::size_t at = 0;
    const auto word = [&] { return nextWord(said, at, utf8Server); };
    const auto keyword = [](const Word& w, const char* key) { return w.found && w.known && !w.quoted && w.key == key; };
    // The name the command names: for a RELEASE or ROLLBACK TO after an optional SAVEPOINT, which is the name
    // itself where no other word follows it.
    const auto name = [&](Word w, bool afterSavepoint) {
        if (Word after = afterSavepoint && keyword(w, "savepoint") ? word() : Word(); after.found) w = after;
        // (Escapes the driver cannot read, the server may: UESCAPE given as another kind of string.)
        out.driversName = w.found && (w.known ? w.key == "kx_base" || w.key == "kx_statement" : w.escaped);
    };
    const Word first = firstWord(said, at, utf8Server);  // the command's own
    if (tag != "ROLLBACK") {
        out.kind = tag == "SAVEPOINT" ? CallerCommand::kSavepoint : CallerCommand::kRelease;
        name(word(), out.kind == CallerCommand::kRelease);
    } else if (keyword(first, "commit") || keyword(first, "end") || keyword(first, "prepare")) {
        out.kind = CallerCommand::kCommitRolledBack;
    } else {
        Word next = word();
        if (keyword(next, "work") || keyword(next, "transaction")) next = word();
        if (keyword(next, "to")) {
            out.kind = CallerCommand::kRollbackTo;
            name(word(), true);
        }
    }
    return out;
}

// The command a statement's text begins with, as the tag the server would answer it with ("" for any other).
std::string_view tagOf(const char* text) {
    std::size_t at = 0;
    const Word first = firstWord(text ? text : "", at, true);
    if (!first.found || first.quoted) return "";
    if (first.key == "savepoint") return "SAVEPOINT";
    if (first.key == "release") return "RELEASE";
    if (first.key == "rollback" || first.key == "abort") return "ROLLBACK";
    return "";
}

// Follows what a caller's command that went through did to the transaction's savepoints. Nothing of the driver's
// lies below any savepoint of the caller's (see liftSavepoint): whatever savepoint of the caller's the command set,
// released or rolled back to, the driver's run in progress lay above it and is gone, and the next statement opens a
// new one on top.
void followCaller(Connection& conn, const CallerCommand& caller) {
    if (caller.kind == CallerCommand::kSavepoint || caller.kind == CallerCommand::kRelease ||
        caller.kind == CallerCommand::kRollbackTo)
        conn.savepointDepth = 0;
}

}  // namespace

void Connection::startStatement() {
    statementOpen = false;
    commitRolledBack = false;
    undo = Undo::kNone;
    secrets.clear();
    literalText.clear();
    // Warnings belong to the statement that raised them: one left over would make every later
    // statement keep its values for masking, and the list would only grow. So does what a commit set back.
    warnings.clear();
    setBack.clear();
}

void Connection::forgetSavepoints() {
    savepoint = Savepoint::kNone;
    savepointDepth = 0;
}

void Connection::keepLiterals() {
    if (literalText.empty()) return;
    maskLiterals(literalText, &secrets);
    literalText.clear();
}

void Connection::keepSecrets(const Command& cmd) {
    if (!cmd.secret || !cmd.values) return;
    static const char hex[] = "0123456789abcdef";
    for (int k = 0; k < cmd.count; ++k) {
        if (!cmd.values[k]) continue;
        const bool binary = cmd.formats && cmd.formats[k] == 1;
        std::string v = binary && cmd.lengths ? std::string(cmd.values[k], static_cast<std::size_t>(cmd.lengths[k]))
                                              : std::string(cmd.values[k]);
        if (binary) {
            // The server writes bytes in its hex form.
            std::string h = "\\x";
            for (unsigned char c : v) {
                h += hex[c >> 4];
                h += hex[c & 15];
            }
            secrets.push_back(std::move(h));
        }
        const std::size_t end = v.find_last_not_of(' ');
        if (end != std::string::npos && end + 1 < v.size()) secrets.push_back(v.substr(0, end + 1));
        secrets.push_back(std::move(v));
    }
}

namespace {

constexpr uint32_t kOidTimestamptz = 1184;

// Whether a result holds rows with a column of times with zone (timestamptz).
bool zonedRows(const PGresult* res) {
    if (!res || PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) == 0) return false;
    for (int c = 0; c < PQnfields(res); ++c)
        if (PQftype(res, c) == kOidTimestamptz) return true;
    return false;
}

// A command in the server's encoding: its text and text values converted, kept in `held` while the
// command is sent. Answers why it may not go (empty when it may); a value itself is never shown (it is
// the caller's), only where the first character that cannot go lies.
struct ServerCommand {
    Command cmd;
    std::string text;
    std::vector<std::string> held;
    std::vector<const char*> values;
};

// A text value goes as far as its first NUL, which no text of the server can hold: one that carries
// more (a text blob, a counted text) would be stored cut. Why it may not go (empty when it may).
std::string cutByNul(const Command& cmd) {
    if (!cmd.values || !cmd.lengths) return {};
    for (int k = 0; k < cmd.count; ++k) {
        if (!cmd.values[k] || (cmd.formats && cmd.formats[k] == 1) || cmd.lengths[k] <= 0) continue;
        const void* nul = std::memchr(cmd.values[k], '\0', static_cast<std::size_t>(cmd.lengths[k]));
        if (nul)
            return "Value " + std::to_string(k + 1) + " of the statement holds a NUL byte (at byte " +
                   std::to_string(static_cast<const char*>(nul) - cmd.values[k] + 1) + "), which no text can hold.";
    }
    return {};
}

std::string toServer(const ServerText& codec, const Command& cmd, ServerCommand& out) {
    out.cmd = cmd;
    std::size_t at = 0;
    if (cmd.kind == Command::kParams || cmd.kind == Command::kPrepare) {
        if (!codec.fromUtf8(cmd.text, out.text, at)) return "The statement text " + codec.unsendable(cmd.text) + ".";
        out.cmd.text = out.text.c_str();
    }
    if (!cmd.values || cmd.count <= 0) return {};
    out.held.resize(static_cast<std::size_t>(cmd.count));
    out.values.assign(cmd.values, cmd.values + cmd.count);
    for (int k = 0; k < cmd.count; ++k) {
        // Bytes go as they are; a text value goes as far as its end, as the server is sent it.
        if (!cmd.values[k] || (cmd.formats && cmd.formats[k] == 1)) continue;
        auto& value = out.held[static_cast<std::size_t>(k)];
        if (!codec.fromUtf8(cmd.values[k], value, at))
            return "Value " + std::to_string(k + 1) + " of the statement " + codec.unsendable(cmd.values[k]) + ".";
        out.values[static_cast<std::size_t>(k)] = value.c_str();
    }
    out.cmd.values = out.values.data();
    return {};
}

}  // namespace

Result Connection::run(const Command& cmd, const Command* first) {
    // A server of another encoding than UTF-8 is sent its own (a server of bytes UTF-8): a text that
    // cannot be is refused unsent.
    ServerCommand converted[2];
    const Command* sent = &cmd;
    const Command* sentFirst = first;
    auto unsent = [&] {
        if (codec.name() == "SQL_ASCII")
            refusal += " The database keeps its texts as bytes and is sent UTF-8 text only.";
        return Result();
    };
    refusal = first ? cutByNul(*first) : std::string();
    if (refusal.empty()) refusal = cutByNul(cmd);
    if (!refusal.empty()) return unsent();
    // The caller's own text of the statement (before any conversion), which tells what it does to the transaction's
    // savepoints. The driver's own are no caller's to set, release or roll back to: a caller's savepoint of their
    // name would be taken for the driver's, and a release or rollback of theirs would take what the driver relies on.
    const char* const said = first && first->kind == Command::kPrepare ? first->text : cmd.text;
    const bool utf8Server = serverEncoding == "UTF8";
    const std::string_view tag = tagOf(said);
    if (callerCommand(tag, said, utf8Server).driversName) {
        refusal = "The savepoints kx_base and kx_statement are the gateway's own (each statement runs under them): a "
                  "statement may not set, release or roll back to a savepoint of either name, nor of a name written in "
                  "escapes whose UESCAPE is given otherwise than as 'c'.";
        return Result();
    }
    if (codec.converts()) {
        refusal = first ? toServer(codec, *first, converted[0]) : std::string();
        if (refusal.empty()) refusal = toServer(codec, cmd, converted[1]);
        if (!refusal.empty()) return unsent();
        if (first) sentFirst = &converted[0].cmd;
        sent = &converted[1].cmd;
    }
    // At most a release (or the BEGIN), a savepoint and the statement's own first command go ahead.
    Command ahead[3];
    std::size_t aheadCount = 0;
    auto command = [](Command::Kind kind, const char* text, const char* name) {
        Command c;
        c.kind = kind;
        c.text = text;
        c.name = name;
        return c;
    };
    if (txn && !statementOpen) {
        statementOpen = true;
        switch (PQtransactionStatus(pg)) {
        case PQTRANS_IDLE:
            ahead[aheadCount++] = command(Command::kParams, beginText.c_str(), "");
            undo = Undo::kTransaction;
            forgetSavepoints();
            break;
        case PQTRANS_INTRANS:
            // The savepoint commands were prepared when the connection was made; each statement
            // only runs them. A savepoint left clean by a rolled-back statement serves the next one.
            if (savepoint != Savepoint::kClean) {
                const bool renew = savepointDepth >= kSavepointRun;
                if (renew) ahead[aheadCount++] = driversCommand("kx_base_release", "RELEASE SAVEPOINT kx_base");
                const bool base = renew || savepointDepth == 0;
                ahead[aheadCount++] = base ? driversCommand("kx_base_savepoint", "SAVEPOINT kx_base")
                                           : driversCommand("kx_savepoint", "SAVEPOINT kx_statement");
                savepointDepth = base ? 1 : savepointDepth + 1;
            }
            undo = Undo::kSavepoint;
            savepoint = Savepoint::kUsed;
            break;
        default:
            break;  // a transaction already lost, or no connection: nothing left to protect
        }
    }
    const std::size_t driversAhead = aheadCount;  // (the BEGIN, or the statement's savepoint and its run's renewal)
    if (sentFirst) ahead[aheadCount++] = *sentFirst;
    // The settings the server does not report (see keepForms) are asked behind every command that runs
    // (a statement's description runs nothing), in the same round trip: what any command changed, by
    // whatever road, is seen at once.
    const Command question = command(Command::kPrepared, "", "kx_settings");
    const bool ask = savepointsPrepared && cmd.kind != Command::kDescribe;
    Result answer;
    const std::string zoneBefore = zone();
    std::size_t failedAhead = aheadCount;
    Result res = ask                  ? pipeline(pg, ahead, aheadCount, *sent, &question, &answer, &failedAhead)
                 : aheadCount == 0    ? Result(runCommandNow(pg, *sent))
                                      : pipeline(pg, ahead, aheadCount, *sent, nullptr, nullptr, &failedAhead);
    // The statement's savepoint was not set, or its run not renewed (a cancel from another session, the only thing
    // that stops either): the newest savepoint there is the statement's before, and a rollback to it would take back
    // what that statement did, answered done. Nothing but the whole transaction can be undone then.
    if (failedAhead < driversAhead && undo == Undo::kSavepoint) undo = Undo::kLost;
    // A statement that ended the transaction (a COMMIT or ROLLBACK, chained or not) took its savepoints with it:
    // the next statement begins a run of its own. The text read is the caller's own, before any conversion.
    const CallerCommand caller = callerCommand(commandTag(res), said, utf8Server);
    if (transactionEnd(res) && caller.kind != CallerCommand::kRollbackTo) {
        forgetSavepoints();
        commitRolledBack = caller.kind == CallerCommand::kCommitRolledBack;
    }
    if (std::string why = followEncoding(res); !why.empty()) {
        refusal = std::move(why);
        return Result();
    }
    if (std::string why = keepForms(res, ask ? &answer : nullptr); !why.empty()) {
        refusal = std::move(why);
        return Result();
    }
    // A caller's ROLLBACK TO stands whatever the question behind it met (see keepForms); one that failed (a cancel)
    // failed the transaction with it, which the same rollback again takes back to where the caller's left it.
    if (caller.kind == CallerCommand::kRollbackTo && res && PQresultStatus(res.r) == PGRES_COMMAND_OK &&
        PQtransactionStatus(pg) == PQTRANS_INERROR) {
        Result again = sayAgain(said, nullptr, 0);
        if (!again || PQresultStatus(again.r) != PGRES_COMMAND_OK) {
            undo = Undo::kLost;
            return again ? std::move(again) : Result(PQmakeEmptyPGresult(pg, PGRES_FATAL_ERROR));
        }
    }
    // A statement may change the session's time zone (SET TimeZone is followed: its times with zone are
    // that zone's times of day). One that changed it while its rows were sent sent those before the
    // change in the old zone and the others in the new, and nothing tells which are which: refused, as a
    // change of the client encoding then is, and the zone set back.
    if (const std::string now = zone(); now != zoneBefore && zonedRows(res.r)) {
        undoStatement();
        if (zone() != zoneBefore) {
            if (char* name = PQescapeLiteral(pg, zoneBefore.data(), zoneBefore.size())) {
                Result r(PQexec(pg, (std::string("SET TimeZone = ") + name).c_str()));
                PQfreemem(name);
            }
        }
        refusal = "The statement changed the session's time zone to " + now + " while its rows were sent: the times " +
                  "with zone before the change are times of day of " + zoneBefore + ", the others of " + now +
                  ", and no client can tell which are which: it is refused, and the zone set back to " + zoneBefore + ".";
        return Result();
    }
    learnFolds(res);
    // The values are kept only when a text of the server's may follow: a failure or a warning. A
    // call that went well pays nothing for the masking.
    const ExecStatusType st = res ? PQresultStatus(res.r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK && caller.kind == CallerCommand::kSavepoint && savepointDepth > 0)
        if (Result lifted = liftSavepoint(said); lifted) return lifted;
    if (st == PGRES_COMMAND_OK) followCaller(*this, caller);
    if ((st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) || !warnings.empty()) {
        if (first) keepSecrets(*first);
        keepSecrets(cmd);
    }
    return res;
}

Result Connection::sayAgain(const char* said, const Command* ahead, std::size_t aheadCount) {
    Command again;
    again.kind = Command::kParams;
    again.text = said;
    ServerCommand converted;
    if (codec.converts() && toServer(codec, again, converted).empty()) again = converted.cmd;  // (it went once)
    return aheadCount ? pipeline(pg, ahead, aheadCount, again) : Result(runCommandNow(pg, again));
}

Command Connection::driversCommand(const char* prepared, const char* text) const {
    Command c;
    c.kind = savepointsPrepared ? Command::kPrepared : Command::kParams;
    c.text = savepointsPrepared ? "" : text;
    c.name = savepointsPrepared ? prepared : "";
    return c;
}

void Connection::rollBackWhole() {
    // (The cancel that made it needed may come again, and the rollback is then tried again: the caller is told
    // that nothing of the transaction was committed.)
    for (int tries = 0; tries < 5 && pg && PQstatus(pg) != CONNECTION_BAD && PQtransactionStatus(pg) != PQTRANS_IDLE;
         ++tries)
        Result rolledBack(PQexec(pg, "ROLLBACK"));
}

Result Connection::liftSavepoint(const char* said) {
    const Command release = driversCommand("kx_base_release", "RELEASE SAVEPOINT kx_base");
    Result res = sayAgain(said, &release, 1);
    if (res && PQresultStatus(res.r) == PGRES_COMMAND_OK) return Result();
    // Only a cancel, the server's end or its running out of memory stops a savepoint set once already: the
    // statement can no longer be undone alone (nothing of the driver's lies below it), and the transaction, in
    // which nothing more could be done, is rolled back, the caller told so (see undoStatement).
    rollBackWhole();
    return res ? std::move(res) : Result(PQmakeEmptyPGresult(pg, PGRES_FATAL_ERROR));
}

void Connection::undoStatement() {
    const Undo how = undo;
    undo = Undo::kNone;
    if (how == Undo::kNone || !pg || PQstatus(pg) == CONNECTION_BAD) return;
    // A statement that ended the transaction and failed (a COMMIT whose deferred check failed, a PREPARE TRANSACTION
    // the server refused) took the whole transaction with it, rolled back: there is nothing of it left to undo, and the
    // caller, who was promised that a failed statement undoes only itself, must hear that the others are gone too.
    // So must a caller whose statement cannot be undone alone: its transaction is rolled back whole.
    const auto lost = [&] {
        rollBackWhole();
        forgetSavepoints();
        env->post("The transaction was rolled back with the statement: nothing of it was committed.");
    };
    if (how == Undo::kLost || (how == Undo::kSavepoint && PQtransactionStatus(pg) == PQTRANS_IDLE)) return lost();
    // When this fails as well, the connection is gone; the failure already explained says so.
    // The newest savepoint is the statement's: kx_base when it is the first of its run.
    Result r(PQexec(pg, how == Undo::kTransaction ? "ROLLBACK"
                        : savepointDepth <= 1     ? "ROLLBACK TO SAVEPOINT kx_base"
                                                  : "ROLLBACK TO SAVEPOINT kx_statement"));
    if (r && PQresultStatus(r.r) == PGRES_COMMAND_OK) {
        savepoint = how == Undo::kTransaction ? Savepoint::kNone : Savepoint::kClean;
        if (how == Undo::kTransaction) savepointDepth = 0;
    } else if (how == Undo::kSavepoint && PQstatus(pg) != CONNECTION_BAD) {
        // No savepoint of the statement's was there to go back to (a command of the caller's took it, then a cancel
        // failed what followed): the transaction, in which nothing more could be done, goes whole.
        lost();
    }
}

namespace {

// The encoding the connection's texts really travel in, given the client encoding the server reports
// (empty: UTF-8, which the server converts). Neither side of SQL_ASCII is converted by the server: a
// database of SQL_ASCII sends and keeps its bytes whatever the client encoding says (taken as UTF-8
// when they are), and a client encoding of SQL_ASCII gets the database's own bytes and is sent them.
std::string wireEncoding(const std::string& client, const std::string& server) {
    if (server == "SQL_ASCII") return server;
    const std::string& wire = client == "SQL_ASCII" ? server : client;
    return wire == "UTF8" || wire == "UNICODE" ? std::string() : wire;
}

// Whether a result holds a byte beyond ASCII in a value or a column name. ASCII reads the same in every
// encoding a server may send in; any other text may read as different characters in two of them.
bool beyondAscii(const PGresult* res) {
    if (!res) return false;
    const int rows = PQntuples(res), fields = PQnfields(res);
    auto plain = [](const char* text, std::size_t length) {
        for (std::size_t k = 0; k < length; ++k)
            if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
        return true;
    };
    for (int c = 0; c < fields; ++c) {
        const char* name = PQfname(res, c);
        if (name && !plain(name, std::strlen(name))) return true;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < fields; ++c)
            if (!plain(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)))) return true;
    return false;
}

}  // namespace

std::string Connection::followEncoding(const Result& res) {
    const char* reported = pg ? PQparameterStatus(pg, "client_encoding") : nullptr;
    if (!reported || clientEncoding == reported) return {};
    const std::string now = reported;
    const std::string read = wireEncoding(now, serverEncoding);
    const std::string before = wireEncoding(clientEncoding, serverEncoding);
    if (read == before) {
        // Another name, or a side of SQL_ASCII that the server converts nothing for: the texts still
        // come as they did.
        clientEncoding = now;
        return {};
    }
    // The server reports a change only after the statement's last row (and a change taken back within
    // the statement not at all): the rows sent before the function that made it ran came in the encoding
    // before it, the others in the new one, and nothing tells which row is which. Rows of nothing but
    // ASCII read the same in both; any others are refused whole rather than read in the wrong one.
    const bool mixed = beyondAscii(res.r);
    // A client encoding of a third kind puts the server's conversion to it before the driver's. A
    // database of UTF-8 converts to an encoding of a byte a character exactly (each character to the
    // byte that reads as it, or not at all), but not to the others (it sends ¦ to EUC_JP as a code that
    // reads as ￤), and a database of another encoding converts through tables of its own: there the
    // two conversions together may give another character than the database holds.
    const bool oneConversion = read.empty() || read == serverEncoding || serverEncoding == "SQL_ASCII" ||
                               (serverEncoding == "UTF8" && ServerText::singleByte(read));
    if (!mixed && oneConversion && (read.empty() || ServerText::knows(read))) {
        if (read.empty()) codec.close();
        else codec.open(read);
        clientEncoding = now;
        return {};
    }
    // A statement that ended its transaction (a commit's deferred trigger made the change) stands: nothing of it
    // can be undone, and it has no rows to be read in the wrong encoding.
    const char* ended = transactionEnd(res);
    if (!ended) undoStatement();
    const char* after = PQparameterStatus(pg, "client_encoding");
    if (after && clientEncoding != after) PQsetClientEncoding(pg, clientEncoding.c_str());
    if (ended) {
        setBack += (setBack.empty() ? "" : " ") + ("The " + std::string(ended) +
                                                   " changed the connection's client encoding to " + now +
                                                   ", in which the driver cannot read or send texts: the " + ended +
                                                   " stands, and the encoding set back to " + clientEncoding + ".");
        return {};
    }
    if (mixed)
        return "The statement changed the connection's client encoding to " + now + " while its rows were sent: those " +
               "before the change came in " + clientEncoding + ", the others in " + now +
               ", and no client can tell which are which: it is refused, and the encoding set back to " + clientEncoding + ".";
    return "The statement changed the connection's client encoding to " + now +
           (oneConversion ? ", in which the driver cannot read or send texts"
                          : ", to which the server would convert the texts of the database's encoding " + serverEncoding +
                                " before the driver converts them again") +
           ": it is refused, and the encoding set back to " + clientEncoding + ".";
}

namespace {

// The settings values are read by, as attach sets them: floating-point values with all their digits,
// dates and times in ISO form, intervals in the server's own, and every warning sent (the driver
// reports each as a warning of the call, status 269); and the caller's statement texts read as written
// (a backslash in a literal is a backslash, never the start of an escape that writes another character).
constexpr const char* kFormSettings[] = {"SET extra_float_digits = 3", "SET DateStyle = ISO",
                                         "SET IntervalStyle = postgres", "SET client_min_messages = warning",
                                         "SET standard_conforming_strings = on"};
// The question for those the server does not report. Its functions are the server's own: a schema a
// database or role puts ahead of pg_catalog, which another account may create in, cannot answer it.
constexpr const char* kAskSettings =
    "SELECT pg_catalog.current_setting('extra_float_digits'), pg_catalog.current_setting('client_min_messages')";

// Where the session's time zone turns its clocks back in the years $1 (of its clock): each moment it
// does (seconds from 1970), the offset before it and the offset from it, in seconds east. The offsets
// are looked at day by day from two days before each year to two days after it (no zone changes its
// clocks twice within a day: the nearest two changes of any zone are days apart), then hour by hour,
// minute by minute and second by second within a day, hour and minute whose offset falls. A fall is
// asked as the sign of a difference that is -1, which the planner takes for rare: it plans the question
// as the few rows it gives, and never spends the time to compile it that a large one would be worth.
constexpr const char* kAskFolds =
    "WITH days AS ("
    "  SELECT pg_catalog.make_timestamptz(y, 1, 1, 0, 0, 0, 'UTC')"
    "         OPERATOR(pg_catalog.+) (k OPERATOR(pg_catalog.*) '1 day'::pg_catalog.interval) AS t"
    "  FROM pg_catalog.unnest($1::pg_catalog.int4[]) AS y, pg_catalog.generate_series(-2, 367) AS k"
    "), hours AS ("
    "  SELECT t OPERATOR(pg_catalog.+) (k OPERATOR(pg_catalog.*) '1 hour'::pg_catalog.interval) AS t"
    "  FROM days, pg_catalog.generate_series(0, 23) AS k"
    "  WHERE pg_catalog.sign(pg_catalog.date_part('timezone', t OPERATOR(pg_catalog.+) '1 day'::pg_catalog.interval)"
    "        OPERATOR(pg_catalog.-) pg_catalog.date_part('timezone', t)) OPERATOR(pg_catalog.=) -1"
    "), minutes AS ("
    "  SELECT t OPERATOR(pg_catalog.+) (k OPERATOR(pg_catalog.*) '1 minute'::pg_catalog.interval) AS t"
    "  FROM hours, pg_catalog.generate_series(0, 59) AS k"
    "  WHERE pg_catalog.sign(pg_catalog.date_part('timezone', t OPERATOR(pg_catalog.+) '1 hour'::pg_catalog.interval)"
    "        OPERATOR(pg_catalog.-) pg_catalog.date_part('timezone', t)) OPERATOR(pg_catalog.=) -1"
    "), seconds AS ("
    "  SELECT t OPERATOR(pg_catalog.+) (k OPERATOR(pg_catalog.*) '1 second'::pg_catalog.interval) AS t"
    "  FROM minutes, pg_catalog.generate_series(1, 60) AS k"
    "  WHERE pg_catalog.sign(pg_catalog.date_part('timezone', t OPERATOR(pg_catalog.+) '1 minute'::pg_catalog.interval)"
    "        OPERATOR(pg_catalog.-) pg_catalog.date_part('timezone', t)) OPERATOR(pg_catalog.=) -1"
    ")"
    " SELECT DISTINCT pg_catalog.date_part('epoch', t)::pg_catalog.int8,"
    "   pg_catalog.date_part('timezone', t OPERATOR(pg_catalog.-) '1 second'::pg_catalog.interval)::pg_catalog.int8,"
    "   pg_catalog.date_part('timezone', t)::pg_catalog.int8"
    " FROM seconds"
    " WHERE pg_catalog.sign(pg_catalog.date_part('timezone', t) OPERATOR(pg_catalog.-)"
    "       pg_catalog.date_part('timezone', t OPERATOR(pg_catalog.-) '1 second'::pg_catalog.interval)) OPERATOR(pg_catalog.=) -1";
// The years of the server's times with zone the driver reads (the last its dates hold).
constexpr int kLastYear = 214747;


}  // namespace

std::string Connection::keepForms(Result& res, Result* answer) {
    // A command that failed is undone whole, with what it changed.
    const ExecStatusType st = res ? PQresultStatus(res.r) : PGRES_COMMAND_OK;
    if (!pg || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)) return {};
    const char* date = PQparameterStatus(pg, "DateStyle");
    const char* interval = PQparameterStatus(pg, "IntervalStyle");
    const char* strings = PQparameterStatus(pg, "standard_conforming_strings");
    struct Change {
        std::string setting, now, why, was;
    } changed;
    // Without the answer asked behind the command (a server that refused to prepare the question, the
    // transaction's commit), it is asked after any command that ran, as a simple query, never as the
    // unnamed statement a statement's cursor may be opened on again: a function or trigger may change
    // one whatever the command, and a change found only behind a later statement would refuse that one.
    Result asked;
    if (!answer && *commandTag(res) != '\0') {
        asked = Result(PQexec(pg, kAskSettings));
        answer = &asked;
    }
    const char* ended = transactionEnd(res);
    if (answer && (!*answer || PQresultStatus(answer->r) != PGRES_TUPLES_OK || PQnfields(answer->r) != 2 ||
                   PQntuples(answer->r) != 1)) {
        // What ended the transaction stands whatever the question met (a connection lost right after it): it is
        // never answered with the question's failure.
        if (ended) {
            const char* why = *answer ? PQresultErrorMessage(answer->r) : PQerrorMessage(pg);
            setBack += (setBack.empty() ? "" : " ") + ("The " + std::string(ended) +
                                                       " stands; the settings values are read by could not be asked "
                                                       "after it: " + codec.readable(why ? why : ""));
            return {};
        }
        res = std::move(*answer);
        return {};
    }
    if (date && std::strncmp(date, "ISO,", 4) != 0) {
        changed = {"DateStyle", date, "the driver cannot read dates and times", dateStyle};
    } else if (interval && std::strcmp(interval, "postgres") != 0) {
        changed = {"IntervalStyle", interval, "intervals come in another form than the server's own", "postgres"};
    } else if (strings && std::strcmp(strings, "on") != 0) {
        changed = {"standard_conforming_strings", strings,
                   "a backslash in a statement's text would be read as an escape and store another character", "on"};
    } else if (answer) {
        // Servers from 12 on write all the digits (the shortest text that reads back as the value) at
        // 1 and more, earlier ones at 3.
        const std::string digits = PQgetvalue(answer->r, 0, 0), messages = PQgetvalue(answer->r, 0, 1);
        int value = 0;
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (read.ec != std::errc() || read.ptr != digits.data() + digits.size() ||
            value < (PQserverVersion(pg) >= 120000 ? 1 : 3))
            changed = {"extra_float_digits", digits, "the server rounds the floating-point values it sends", "3"};
        else if (messages == "error" || messages == "fatal" || messages == "panic")
            changed = {"client_min_messages", messages, "the server holds back the warnings the driver reports", "warning"};
    }
    if (date && changed.setting.empty()) dateStyle = date;  // an order of day and month a statement chose is kept
    if (changed.setting.empty()) return {};
    // A commit is past undoing (its transaction, and the savepoint with it, is over): it stands, and is
    // not refused, so that a caller who takes it at its word never does the work again. (So does a rollback:
    // a setting set back within a chained transaction it ended comes back with it.)
    if (!ended) undoStatement();
    // A change the undoing left (one outside a transaction, or of an earlier statement) is set back.
    // (The settings as attach made them, DateStyle with the order of day and month the connection has.)
    if (char* style = PQescapeLiteral(pg, dateStyle.data(), dateStyle.size())) {
        std::string back;
        for (const char* setting : kFormSettings)
            back += (back.empty() ? "" : "; ") +
                    (std::strncmp(setting, "SET DateStyle ", 14) == 0 ? std::string("SET DateStyle = ") + style
                                                                      : std::string(setting));
        Result r(PQexec(pg, back.c_str()));
        PQfreemem(style);
    }
    const std::string why = "The connection's " + changed.setting + " is now " + changed.now +
                            " (a statement of the session changed it), in which " + changed.why;
    if (ended) {
        setBack += (setBack.empty() ? "" : " ") +
                   (why + ": the " + ended + " stands, and the setting set back to " + changed.was + ".");
        return {};
    }
    return why + ": the statement is refused, and the setting set back to " + changed.was + ".";
}

std::string Connection::zone() const {
    const char* name = pg ? PQparameterStatus(pg, "TimeZone") : nullptr;
    return name ? name : "";
}

namespace {

bool wholeNumber(const char* text, int64_t& value) {
    const char* end = text + std::strlen(text);
    const auto read = std::from_chars(text, end, value);
    return read.ec == std::errc() && read.ptr == end;
}

}  // namespace

void Connection::learnFolds(Result& res) {
    if (!zonedRows(res.r)) return;
    Folds& known = folds[zone()];
    std::set<int> wanted;
    const int rows = PQntuples(res.r), fields = PQnfields(res.r);
    for (int c = 0; c < fields; ++c) {
        if (PQftype(res.r, c) != kOidTimestamptz) continue;
        for (int r = 0; r < rows; ++r) {
            // The year of "yyyy-mm-dd ...": one before the common era ("... BC") or beyond the driver's
            // dates is refused as such, and never asked.
            const char* v = PQgetvalue(res.r, r, c);
            const int length = PQgetlength(res.r, r, c);
            int year = 0, digits = 0;
            while (digits < 7 && v[digits] >= '0' && v[digits] <= '9') year = year * 10 + (v[digits++] - '0');
            const bool commonEra = length < 3 || std::strcmp(v + length - 3, " BC") != 0;
            if (digits >= 4 && v[digits] == '-' && commonEra && year >= 1 && year <= kLastYear && !known.years.count(year))
                wanted.insert(year);
        }
    }
    if (wanted.empty()) return;
    std::string years;
    for (int y : wanted) years += (years.empty() ? "{" : ",") + std::to_string(y);
    years += "}";
    const char* values[1] = {years.c_str()};
    // A prepared statement of the connection, never the unnamed statement a statement's cursor may be
    // opened on again (but where the server refused to prepare it).
    Result asked(savepointsPrepared ? PQexecPrepared(pg, "kx_zone_folds", 1, values, nullptr, nullptr, 0)
                                    : PQexecParams(pg, kAskFolds, 1, nullptr, values, nullptr, nullptr, 0));
    if (!asked || PQresultStatus(asked.r) != PGRES_TUPLES_OK || PQnfields(asked.r) != 3) {
        res = std::move(asked);
        return;
    }
    for (int r = 0; r < PQntuples(asked.r); ++r) {
        int64_t at = 0, before = 0, after = 0;
        if (wholeNumber(PQgetvalue(asked.r, r, 0), at) && wholeNumber(PQgetvalue(asked.r, r, 1), before) &&
            wholeNumber(PQgetvalue(asked.r, r, 2), after))
            known.twice.emplace_back(at + after, at + before);
    }
    known.years.insert(wanted.begin(), wanted.end());
}

std::optional<bool> Connection::saidTwice(const std::string& name, int year, int64_t wall) const {
    const auto it = folds.find(name);
    if (it == folds.end() || !it->second.years.count(year)) return std::nullopt;
    for (const auto& [first, end] : it->second.twice)
        if (wall >= first && wall < end) return true;
    return false;
}

int32_t attach(Environment& env, const std::string& dbName, const std::string& connectString, const std::string& kind,
               ConnectionPtr& out) {
    if (!env.initialized()) {
        env.post("The database driver is not started.");
        return kErrNotStarted;
    }
    auto conn = ConnectionPtr(new Connection);
    conn->env = &env;
    conn->name = dbName;
    conn->informix = kind.size() >= 2 && kind.compare(0, 2, "IF") == 0;
    // The entry's connect string is expanded as the database name; time-outs of our own come
    // first so that an entry naming its own wins. An unreachable server cannot hang a caller at
    // connect time, and over TCP a server that vanishes mid-conversation (no reset ever arrives) is
    // found by keepalive probes and by unacknowledged data instead of being waited for forever.
    // The values travel as UTF-8 whatever the entry says: the encoding is given after it, and so
    // goes with the connection's start instead of costing a round trip of its own.
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"15", "30", "10", "3", "60000", "dbgate", connectString.c_str(), "UTF8", nullptr};
    conn->pg = PQconnectdbParams(keys, values, 1);
    if (!conn->pg) {
        env.post("Out of memory while connecting to the database server.");
        return kErrNoMemory;
    }
    if (PQstatus(conn->pg) != CONNECTION_OK) {
        std::string text = PQerrorMessage(conn->pg);
        env.post(text.empty() ? "The database server could not be reached." : text);
        return kErrConnect;
    }
    PQsetNoticeReceiver(conn->pg, noticeReceiver, conn.get());
    auto setting = [&](const char* name) {
        const char* value = PQparameterStatus(conn->pg, name);
        return std::string(value ? value : "");
    };
    // A server of another encoding than UTF-8, asked for UTF-8, refuses every statement whose rows
    // hold one text it cannot convert (bytes of SQL_ASCII that are no UTF-8, a byte of WIN1252 that
    // stands for no character), and no row of it comes. Its texts are read and written in its own
    // encoding instead, and each converted (and checked) where it is read or sent. An encoding the
    // driver cannot convert is left to the server.
    const std::string server = setting("server_encoding");
    conn->serverEncoding = server;
    conn->characters.open(server);
    const std::string encoding = server != "UTF8" && conn->codec.open(server) ? server : std::string("UTF8");
    if (setting("client_encoding") != encoding && PQsetClientEncoding(conn->pg, encoding.c_str()) != 0) {
        std::string text = PQerrorMessage(conn->pg);
        conn->codec.close();
        env.post(text.empty() ? "The server refused the encoding " + encoding + "." : text);
        return kErrConnect;
    }
    conn->clientEncoding = setting("client_encoding");
    // Values are read in the forms the driver knows whatever the database or role sets: floating-point
    // values with all their digits (extra_float_digits 0, the default of servers before 12, rounds
    // them to 15), dates and times in ISO form (the driver reads no other), intervals in the server's
    // own (one written in another may read back as another interval), and every warning sent (at
    // client_min_messages error the server holds back the warnings a call is answered 269 for). They
    // are set in the round trip below. DateStyle is given its style alone: the order of day and month
    // the database or role sets stays, as the server reads the dates a statement's own text holds by it
    // (set in the connection's start instead, the server's default order would replace it).
    // The commands that set and release the statements' savepoints and the question for the settings
    // the server does not report are prepared once in that round trip; without them (a server that
    // refuses) the texts are sent instead.
    constexpr std::size_t kSettings = std::size(kFormSettings);
    Command cmds[kSettings + 5];
    for (std::size_t k = 0; k < kSettings; ++k) cmds[k].text = kFormSettings[k];
    const char* const names[5][2] = {{"kx_savepoint", "SAVEPOINT kx_statement"},
                                      {"kx_base_savepoint", "SAVEPOINT kx_base"},
                                      {"kx_settings", kAskSettings},
                                      {"kx_zone_folds", kAskFolds},
                                      {"kx_base_release", "RELEASE SAVEPOINT kx_base"}};
    for (std::size_t k = 0; k < 5; ++k) {
        Command& prep = cmds[kSettings + k];
        prep.kind = Command::kPrepare;
        prep.name = names[k][0];
        prep.text = names[k][1];
    }
    Result all = pipeline(conn->pg, cmds, std::size(cmds) - 1, cmds[std::size(cmds) - 1]);
    conn->savepointsPrepared = all && PQresultStatus(all.r) == PGRES_COMMAND_OK;
    // A refusal took back what went before it in the round trip: the settings go again one by one,
    // and a connection whose server refuses one is not made.
    for (std::size_t k = 0; !conn->savepointsPrepared && k < kSettings; ++k) {
        Result set(PQexec(conn->pg, kFormSettings[k]));
        if (!set || PQresultStatus(set.r) != PGRES_COMMAND_OK) {
            env.post(std::string("The server refused a setting the driver reads values by (") +
                     kFormSettings[k] + "): " + conn->codec.readable(PQerrorMessage(conn->pg)));
            return kErrConnect;
        }
    }
    conn->dateStyle = setting("DateStyle");
    out = std::move(conn);
    return kOk;
}

bool informixMode(const Connection& conn) { return conn.informix; }

int32_t databaseInfo(Connection& conn, const std::vector<unsigned char>& items, std::vector<unsigned char>& answers) {
    Result res(PQexecParams(conn.pg,
                            "SELECT pg_catalog.current_setting('default_transaction_isolation'),"
                            " pg_catalog.current_setting('default_transaction_read_only')",
                            0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!res || PQresultStatus(res.r) != PGRES_TUPLES_OK || PQntuples(res.r) != 1) return serverFailure(conn, res.r);
    std::string iso = PQgetvalue(res.r, 0, 0);
    bool readOnly = std::strcmp(PQgetvalue(res.r, 0, 1), "on") == 0;
    answers.assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (items[i]) {
        case 1: answers[i] = 1; break;
        case 2: answers[i] = iso == "read uncommitted"; break;
        case 3: answers[i] = iso == "read committed"; break;
        case 4: answers[i] = iso == "repeatable read"; break;
        case 5: answers[i] = iso == "serializable"; break;
        case 29: answers[i] = !readOnly; break;
        default: answers[i] = 0; break;
        }
    }
    return kOk;
}

int32_t detach(ConnectionPtr& conn) {
    if (!conn) return kOk;
    conn.reset();
    return kOk;
}

int32_t beginTransaction(Connection& conn, int32_t access, int32_t isolation, TransactionPtr& out) {
    std::string sql = "BEGIN";
    switch (isolation) {
    case kIsolationReadUncommitted: sql += " ISOLATION LEVEL READ UNCOMMITTED"; break;
    case kIsolationReadCommitted: sql += " ISOLATION LEVEL READ COMMITTED"; break;
    case kIsolationRepeatableRead:
    case kIsolationSnapshot: sql += " ISOLATION LEVEL REPEATABLE READ"; break;
    case kIsolationSerializable:
    case kIsolationSerializableStrict: sql += " ISOLATION LEVEL SERIALIZABLE"; break;
    default: break;
    }
    sql += access == kAccessReadOnly ? " READ ONLY" : " READ WRITE";
    // Sent with the first command of the transaction's first statement, in the same round trip.
    conn.beginText = std::move(sql);
    conn.savepoint = Connection::Savepoint::kNone;
    conn.savepointDepth = 0;
    auto txn = TransactionPtr(new Transaction);
    txn->conn = &conn;
    conn.txn = txn.get();
    out = std::move(txn);
    return kOk;
}

namespace {

int32_t endTransaction(TransactionPtr& txn, bool keep) {
    if (!txn) return kOk;
    Connection& conn = *txn->conn;
    conn.startStatement();
    conn.savepoint = Connection::Savepoint::kNone;
    conn.savepointDepth = 0;
    auto forget = [&] {
        conn.txn = nullptr;
        txn.reset();
    };
    // Nothing reached the server since the transaction began (or its first statement failed and
    // took it back): there is nothing to end.
    if (conn.pg && PQtransactionStatus(conn.pg) == PQTRANS_IDLE) {
        forget();
        return kOk;
    }
    // A commit runs the deferred checks, whose triggers may change a setting values are read by; a rollback
    // takes back what the transaction set, a setting set back after a commit that chained it included: the
    // settings the server does not report are asked behind either.
    Command end;
    end.text = keep ? "COMMIT" : "ROLLBACK";
    Command question;
    question.kind = Command::kPrepared;
    question.name = "kx_settings";
    const bool ask = conn.savepointsPrepared;
    Result answer;
    Result res = ask ? pipeline(conn.pg, nullptr, 0, end, &question, &answer) : Result(runCommandNow(conn.pg, end));
    // A transaction whose end failed is over all the same (the server ends it, or the connection
    // is gone): its handle goes in either case.
    forget();
    conn.followEncoding(res);
    conn.keepForms(res, ask ? &answer : nullptr);
    if (!res || PQresultStatus(res.r) != PGRES_COMMAND_OK) return serverFailure(conn, res.r, true);
    if (keep && std::strcmp(PQcmdStatus(res.r), "ROLLBACK") == 0) return notCommitted(conn);
    return carriedOut(conn);
}

}  // namespace

int32_t commit(TransactionPtr& txn) { return endTransaction(txn, true); }
int32_t rollback(TransactionPtr& txn) { return endTransaction(txn, false); }

int32_t executeImmediate(Connection& conn, Transaction* /*txn*/, const std::string& sql) {
    conn.startStatement();
    conn.literalText = sql;
    // One statement only: the extended protocol refuses a second one hidden after a semicolon.
    Command cmd;
    cmd.text = sql.c_str();
    Result res = conn.run(cmd);
    if (!res) return serverFailure(conn, nullptr);
    ExecStatusType st = PQresultStatus(res.r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return serverFailure(conn, res.r);
    return carriedOut(conn);
}

}  // namespace datlib

namespace datlib {

void Release::operator()(Connection* p) const noexcept { delete p; }
void Release::operator()(Transaction* p) const noexcept { delete p; }
void Release::operator()(Statement* p) const noexcept { delete p; }
void Release::operator()(Cursor* p) const noexcept { delete p; }

}  // namespace datlib
