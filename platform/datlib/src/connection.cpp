// The driver environment, connections, database information, transactions and immediate
// statements: everything that talks to the server outside a prepared statement.
#include "internal.h"

#include <cstring>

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
    if (!text.empty()) messages_.push_back(std::move(text));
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
        conn->warnings.emplace_back(std::string("WARNING: ") + (msg ? msg : ""));
    }
}

bool connectionLost(const Connection& conn) { return !conn.pg || PQstatus(conn.pg) == CONNECTION_BAD; }

}  // namespace

int32_t serverFailure(Connection& conn, const PGresult* res) {
    Environment& env = *conn.env;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) {
        const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        std::string text = std::string(severity ? severity : "ERROR") + (state ? std::string(" ") + state : "") +
                           ": " + primary;
        env.post(text);
        if (const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) env.post(std::string("DETAIL: ") + detail);
        if (const char* hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT)) env.post(std::string("HINT: ") + hint);
    } else {
        std::string text = conn.pg ? PQerrorMessage(conn.pg) : "";
        env.post(text.empty() ? std::string("The server did not answer.") : text);
    }
    if (connectionLost(conn)) {
        env.post("The connection to the database server was lost.");
        return kErrConnectionLost;
    }
    return kErrServer;
}

int32_t runCommand(Connection& conn, const char* sql) {
    Result res(PQexecParams(conn.pg, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!res || PQresultStatus(res.r) != PGRES_COMMAND_OK) return serverFailure(conn, res.r);
    return kOk;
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
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"15", "30", "10", "3", "60000", "dbgate", connectString.c_str(), nullptr};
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
    PQsetClientEncoding(conn->pg, "UTF8");
    out = std::move(conn);
    return kOk;
}

bool informixMode(const Connection& conn) { return conn.informix; }

int32_t databaseInfo(Connection& conn, const std::vector<unsigned char>& items, std::vector<unsigned char>& answers) {
    Result res(PQexecParams(conn.pg,
                            "SELECT current_setting('default_transaction_isolation'),"
                            " current_setting('default_transaction_read_only')",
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
    if (int32_t st = runCommand(conn, sql.c_str()); st < 0) return st;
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
    Result res(PQexecParams(conn.pg, keep ? "COMMIT" : "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!res || PQresultStatus(res.r) != PGRES_COMMAND_OK) return serverFailure(conn, res.r);
    conn.txn = nullptr;
    txn.reset();
    // The server answers a commit of a transaction that a failed statement spoiled with a rollback;
    // the caller must hear that its changes are gone.
    if (keep && std::strcmp(PQcmdStatus(res.r), "ROLLBACK") == 0) {
        conn.env->post("The transaction was rolled back because a statement in it failed; nothing was committed.");
        return kErrServer;
    }
    return kOk;
}

}  // namespace

int32_t commit(TransactionPtr& txn) { return endTransaction(txn, true); }
int32_t rollback(TransactionPtr& txn) { return endTransaction(txn, false); }

int32_t executeImmediate(Connection& conn, Transaction* /*txn*/, const std::string& sql) {
    // One statement only: the extended protocol refuses a second one hidden after a semicolon.
    Result res(PQexecParams(conn.pg, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!res) return serverFailure(conn, nullptr);
    ExecStatusType st = PQresultStatus(res.r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return serverFailure(conn, res.r);
    return kOk;
}

}  // namespace datlib

namespace datlib {

void Release::operator()(Connection* p) const noexcept { delete p; }
void Release::operator()(Transaction* p) const noexcept { delete p; }
void Release::operator()(Statement* p) const noexcept { delete p; }
void Release::operator()(Cursor* p) const noexcept { delete p; }

}  // namespace datlib
