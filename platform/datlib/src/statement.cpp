// Statements: procedure-call texts turned into server calls, SQL statements with their cursors,
// procedure inputs and outputs, and blobs. Procedure descriptions and their server-side prepared
// statements are kept per connection, so a repeated call costs one round trip.
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace datlib {
namespace {

constexpr uint32_t kOidVoid = 2278, kOidRecord = 2249;

struct Placeholder {
    int number = 0;
    bool result = false;
};

struct CallText {
    std::string catalog;  // a database name before the schema; the server only has its own
    std::string schema;
    std::string name;
    std::vector<Placeholder> marks;  // in text order
};

void skipBlanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

bool takeWord(const std::string& s, std::size_t& i, const char* word) {
    std::size_t n = std::strlen(word);
    if (s.size() - i < n) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::toupper(static_cast<unsigned char>(s[i + k])) != word[k]) return false;
    if (i + n < s.size() && (std::isalnum(static_cast<unsigned char>(s[i + n])) || s[i + n] == '_')) return false;
    i += n;
    return true;
}

bool takeMark(const std::string& s, std::size_t& i, int& number) {
    if (s.compare(i, 2, ":p") != 0) return false;
    i += 2;
    std::size_t start = i;
    number = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 5) number = number * 10 + (s[i++] - '0');
    return i > start;
}

// Reads "CALL [database.][schema.]name[(:pN [IN|OUT|IN OUT], ...)] [RETURNING :pN]". The modes written in the text are
// not needed: the server's description of the procedure decides them.
bool parseCall(const std::string& text, CallText& call) {
    std::size_t i = 0;
    skipBlanks(text, i);
    if (!takeWord(text, i, "CALL")) return false;
    skipBlanks(text, i);
    std::size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '$' || text[i] == '.'))
        ++i;
    std::string full = text.substr(start, i - start);
    if (full.empty() || full.front() == '.' || full.back() == '.' || full.find("..") != std::string::npos ||
        std::count(full.begin(), full.end(), '.') > 2)
        return false;
    if (std::count(full.begin(), full.end(), '.') == 2) {
        auto dot = full.find('.');
        call.catalog = full.substr(0, dot);
        full = full.substr(dot + 1);
    }
    if (auto dot = full.find('.'); dot != std::string::npos) {
        call.schema = full.substr(0, dot);
        call.name = full.substr(dot + 1);
    } else {
        call.name = full;
    }
    skipBlanks(text, i);
    if (i < text.size() && text[i] == '(') {
        ++i;
        for (;;) {
            skipBlanks(text, i);
            if (i < text.size() && text[i] == ')') { ++i; break; }
            Placeholder p;
            if (!takeMark(text, i, p.number)) return false;
            skipBlanks(text, i);
            if (takeWord(text, i, "IN")) {
                skipBlanks(text, i);
                takeWord(text, i, "OUT");
            } else {
                takeWord(text, i, "OUT");
            }
            call.marks.push_back(p);
            skipBlanks(text, i);
            if (i < text.size() && text[i] == ',') { ++i; continue; }
            if (i < text.size() && text[i] == ')') { ++i; break; }
            return false;
        }
        skipBlanks(text, i);
    }
    if (takeWord(text, i, "RETURNING")) {
        skipBlanks(text, i);
        Placeholder p;
        p.result = true;
        if (!takeMark(text, i, p.number)) return false;
        call.marks.push_back(p);
        skipBlanks(text, i);
    }
    if (i != text.size()) return false;
    // Every number from 0 to n - 1 exactly once.
    std::set<int> seen;
    for (const auto& m : call.marks)
        if (m.number < 0 || m.number >= static_cast<int>(call.marks.size()) || !seen.insert(m.number).second) return false;
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    if (s.empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

int32_t describeProcedure(Connection& conn, const CallText& call, std::shared_ptr<ProcInfo>& out) {
    std::string key = call.catalog + "." + call.schema + "." + call.name + "/" + std::to_string(call.marks.size());
    if (auto it = conn.procs.find(key); it != conn.procs.end()) {
        out = it->second;
        return kOk;
    }
    std::string count = std::to_string(call.marks.size());
    const char* values[] = {call.name.c_str(), call.schema.c_str(), count.c_str(), call.catalog.c_str()};
    // Names are matched as written and as the server folds unquoted names; the closest argument
    // count wins among overloads. Every name travels as a parameter. Every function, operator, type
    // and table of the question is the server's own (pg_catalog): a schema that a database or role puts
    // ahead of it on the search path, which another account may create in, takes no part in the answer
    // nor in the call made of it (the server names the call's types qualified where the path would
    // find another of the name).
    static const char* kLookup =
        "SELECT pg_catalog.quote_ident(n.nspname) OPERATOR(pg_catalog.||) '.' OPERATOR(pg_catalog.||)"
        " pg_catalog.quote_ident(p.proname), p.prokind,"
        " pg_catalog.array_to_string(coalesce(p.proallargtypes, p.proargtypes::pg_catalog.oid[]), ','),"
        " coalesce(pg_catalog.array_to_string(p.proargmodes, ','), ''), p.prorettype,"
        " coalesce((SELECT pg_catalog.string_agg(CASE WHEN t OPERATOR(pg_catalog.=) 1042::pg_catalog.oid THEN 'pg_catalog.bpchar'"
        "                                        ELSE pg_catalog.format_type(t, NULL) END, '|' ORDER BY o)"
        "   FROM pg_catalog.unnest(coalesce(p.proallargtypes, p.proargtypes::pg_catalog.oid[])) WITH ORDINALITY AS u(t, o)), '')"
        " FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace"
        " WHERE (p.prokind OPERATOR(pg_catalog.=) 'p' OR p.prokind OPERATOR(pg_catalog.=) 'f')"
        "   AND p.proname::pg_catalog.text OPERATOR(pg_catalog.=)"
        "       ANY (ARRAY[$1::pg_catalog.text, pg_catalog.lower($1::pg_catalog.text)])"
        "   AND CASE WHEN $2::pg_catalog.text OPERATOR(pg_catalog.=) '' THEN pg_catalog.pg_function_is_visible(p.oid)"
        "            ELSE n.nspname::pg_catalog.text OPERATOR(pg_catalog.=)"
        "                 ANY (ARRAY[$2::pg_catalog.text, pg_catalog.lower($2::pg_catalog.text)]) END"
        "   AND ($4::pg_catalog.text OPERATOR(pg_catalog.=) '' OR pg_catalog.current_database()::pg_catalog.text"
        "        OPERATOR(pg_catalog.=) ANY (ARRAY[$4::pg_catalog.text, pg_catalog.lower($4::pg_catalog.text)]))"
        " ORDER BY (p.proname::pg_catalog.text OPERATOR(pg_catalog.=) $1::pg_catalog.text) DESC,"
        "   pg_catalog.abs(coalesce(pg_catalog.array_length(p.proallargtypes, 1), p.pronargs)"
        "                  OPERATOR(pg_catalog.-) $3::pg_catalog.int4), p.oid LIMIT 1";
    Command lookup;
    lookup.text = kLookup;
    lookup.count = 4;
    lookup.values = values;
    lookup.secret = false;  // the procedure's own name, which explanations should name
    Result res = conn.run(lookup);
    if (!res || PQresultStatus(res.r) != PGRES_TUPLES_OK) return serverFailure(conn, res.r);
    if (PQntuples(res.r) == 0) {
        conn.env->post("There is no procedure named '" + (call.catalog.empty() ? "" : call.catalog + ".") +
                       (call.schema.empty() ? "" : call.schema + ".") + call.name + "'.");
        return kErrNoProcedure;
    }
    auto info = std::make_shared<ProcInfo>();
    // Names in the server's encoding: the call's text goes back in it.
    info->qualified = conn.codec.readable(PQgetvalue(res.r, 0, 0));
    info->kind = PQgetvalue(res.r, 0, 1)[0];
    for (const auto& t : split(PQgetvalue(res.r, 0, 2), ',')) info->argTypes.push_back(static_cast<uint32_t>(std::stoul(t)));
    std::vector<std::string> modes = split(PQgetvalue(res.r, 0, 3), ',');
    std::vector<std::string> typeNames = split(conn.codec.readable(PQgetvalue(res.r, 0, 5)), '|');
    info->resultType = static_cast<uint32_t>(std::stoul(PQgetvalue(res.r, 0, 4)));
    for (std::size_t a = 0; a < info->argTypes.size(); ++a)
        info->argModes.push_back(a < modes.size() && !modes[a].empty() ? modes[a][0] : 'i');
    bool anyOut = false;
    for (char m : info->argModes) anyOut = anyOut || m == 'o' || m == 'b' || m == 't';
    info->hasResult = info->kind == 'f' && !anyOut && info->resultType != kOidVoid && info->resultType != kOidRecord;

    // The call: typed input markers (the types are the server's own names; a bare "character" would
    // mean one character, so blank-padded texts are named bpchar), and for procedures a
    // typed null in each OUT place.
    std::string sql = info->kind == 'p' ? "CALL " + info->qualified + "(" : "SELECT * FROM " + info->qualified + "(";
    bool first = true;
    for (std::size_t a = 0; a < info->argTypes.size(); ++a) {
        char m = info->argModes[a];
        std::string type = a < typeNames.size() ? typeNames[a] : std::string("text");
        std::string arg;
        if (m == 'i' || m == 'b') arg = "$" + std::to_string(++info->inputCount) + "::" + type;
        else if (m == 'v') arg = "VARIADIC $" + std::to_string(++info->inputCount) + "::" + type;
        else if (m == 'o' && info->kind == 'p') arg = "NULL::" + type;
        if (m == 'o' || m == 'b' || m == 't') ++info->outputCount;
        if (arg.empty()) continue;
        sql += (first ? "" : ", ") + arg;
        first = false;
    }
    sql += ")";
    if (info->hasResult) info->outputCount = 1;
    info->sql = std::move(sql);
    conn.procs[key] = info;
    out = std::move(info);
    return kOk;
}

// The server's items of a procedure, in the driver's order: arguments, then the function result.
std::vector<int> procedureItems(const ProcInfo& proc, bool informix) {
    std::vector<int> args;
    for (std::size_t a = 0; a < proc.argTypes.size(); ++a) {
        char m = proc.argModes[a];
        if (m == 't') continue;
        if (informix && m == 'o') continue;  // outputs come back as a row there
        args.push_back(static_cast<int>(a));
    }
    if (proc.hasResult && !informix) args.push_back(-1);
    return args;
}

int outputColumn(const ProcInfo& proc, int arg) {
    if (arg < 0) return 0;
    int col = 0;
    for (int a = 0; a < arg; ++a) {
        char m = proc.argModes[static_cast<std::size_t>(a)];
        if (m == 'o' || m == 'b' || m == 't') ++col;
    }
    return col;
}

int32_t runCall(Statement& stmt) {
    Connection& conn = *stmt.conn;
    ProcInfo& proc = *stmt.proc;
    // A call not yet prepared is prepared in the same round trip as it runs.
    std::string making;
    Command make;
    if (proc.prepared.empty()) {
        making = "kxp" + std::to_string(++conn.preparedCount);
        make.kind = Command::kPrepare;
        make.name = making.c_str();
        make.text = proc.sql.c_str();
    }
    const auto inputs = static_cast<std::size_t>(proc.inputCount);
    stmt.callValues.assign(inputs, nullptr);
    stmt.callLengths.assign(inputs, 0);
    stmt.callFormats.assign(inputs, 0);
    for (std::size_t k = 0; k < inputs; ++k) {
        const int item = k < stmt.inputItems.size() ? stmt.inputItems[k] : -1;
        if (item < 0) {
            conn.env->post("A procedure input has no value.");
            return kErrState;
        }
        const auto& v = stmt.inputs[static_cast<std::size_t>(item)];
        if (v) {
            stmt.callValues[k] = v->data();
            stmt.callLengths[k] = static_cast<int>(v->size());
            stmt.callFormats[k] = stmt.inputBinary[static_cast<std::size_t>(item)];
        }
    }
    conn.warnings.clear();
    Command call;
    call.kind = Command::kPrepared;
    call.name = making.empty() ? proc.prepared.c_str() : making.c_str();
    call.count = proc.inputCount;
    call.values = stmt.callValues.data();
    call.lengths = stmt.callLengths.data();
    call.formats = stmt.callFormats.data();
    Result res = conn.run(call, making.empty() ? nullptr : &make);
    // The prepared statement exists once its prepare went through, whatever the call did.
    if (!making.empty() && res && PQresultStatus(res.r) != PGRES_FATAL_ERROR) proc.prepared = std::move(making);
    if (!res || (PQresultStatus(res.r) != PGRES_TUPLES_OK && PQresultStatus(res.r) != PGRES_COMMAND_OK)) {
        int32_t st = serverFailure(conn, res.r);
        conn.procs.clear();  // the procedure may have changed; describe it afresh next time
        return st;
    }
    stmt.callResult = std::move(res);
    stmt.zone = conn.zone();
    stmt.executed = true;
    bool warned = !conn.warnings.empty();
    if (!conn.warnings.empty()) conn.keepLiterals();
    for (auto& w : conn.warnings) conn.env->post(scrubValues(std::move(w), conn.secrets));
    conn.warnings.clear();
    // Outputs that come as a row must still be read when there were warnings; the warnings then
    // wait among the driver's messages for the caller to collect.
    if (conn.informix && proc.outputCount > 0 && PQntuples(stmt.callResult.r) > 0) return kResultRow;
    return warned ? kSuccessWithInfo : kOk;
}

// A date or number the driver could not convert, as the message that names its column shows it:
// these are short and say what was wrong ('infinity', a year beyond the form); a text or bytes are
// never shown, only where a text is no UTF-8.
std::string unconvertedValue(const Statement& stmt, const Item& item, const char* value, int length) {
    if (std::string why = notText(stmt, item, value, length); !why.empty()) return ": " + why;
    switch (item.type) {
    case kDate:
    case kTimestamp:
    case kSmallInt:
    case kInteger:
    case kBigInt:
    case kReal:
    case kDouble: {
        constexpr std::size_t kShown = 40;
        const auto len = static_cast<std::size_t>(std::max(length, 0));
        const std::size_t n = textFit(reinterpret_cast<const unsigned char*>(value), len, kShown);
        return ": '" + std::string(value, n) + (n < len ? "...'" : "'") + (stmt.refusedWhy.empty() ? "" : ": " + stmt.refusedWhy);
    }
    default: return {};
    }
}

}  // namespace

int32_t prepare(Connection& conn, Transaction* /*txn*/, const std::string& text, StatementPtr& out,
                Descriptor& columns) {
    auto stmt = StatementPtr(new Statement);
    stmt->conn = &conn;
    columns.items.clear();
    conn.startStatement();
    std::size_t i = 0;
    skipBlanks(text, i);
    if (takeWord(text, i, "CALL")) {
        CallText call;
        if (!parseCall(text, call)) {
            conn.env->post("The procedure call text could not be read: " + text);
            return kErrSyntax;
        }
        if (int32_t st = describeProcedure(conn, call, stmt->proc); st < 0) return st;
        stmt->isCall = true;
        // Match the server's items to the caller's places: the function result goes where the
        // text says RETURNING, the arguments fill the other places in order.
        std::vector<int> items = procedureItems(*stmt->proc, conn.informix);
        int resultAt = -1;
        for (const auto& m : call.marks)
            if (m.result) resultAt = static_cast<int>(call.marks.size()) - 1 - m.number;
        if (resultAt >= 0 && items.size() == call.marks.size() && !items.empty() && items.back() == -1) {
            items.pop_back();
            items.insert(items.begin() + resultAt, -1);
        }
        // Which item gives each value the call sends: the inputs in the procedure's argument order.
        const ProcInfo& proc = *stmt->proc;
        for (std::size_t a = 0; a < proc.argTypes.size(); ++a) {
            const char m = proc.argModes[a];
            if (m != 'i' && m != 'b' && m != 'v') continue;
            const auto at = std::find(items.begin(), items.end(), static_cast<int>(a));
            stmt->inputItems.push_back(at == items.end() ? -1 : static_cast<int>(at - items.begin()));
        }
        stmt->itemArg = std::move(items);
        out = std::move(stmt);
        return kOk;
    }
    stmt->sql = text;
    conn.literalText = text;
    // The prepare and the description go in one round trip; a prepare that fails is the answer.
    Command make;
    make.kind = Command::kPrepare;
    make.text = text.c_str();
    Command describe;
    describe.kind = Command::kDescribe;
    Result desc = conn.run(describe, &make);
    if (!desc || PQresultStatus(desc.r) != PGRES_COMMAND_OK) return serverFailure(conn, desc.r);
    for (int p = 0; p < PQnparams(desc.r); ++p) stmt->paramTypes.push_back(PQparamtype(desc.r, p));
    for (int c = 0; c < PQnfields(desc.r); ++c) {
        Item item;
        typeForServer(PQftype(desc.r, c), PQfmod(desc.r, c), false, item, conn.serverEncoding);
        item.nullable = 1;
        item.name = conn.codec.readable(PQfname(desc.r, c));
        columns.items.push_back(std::move(item));
    }
    out = std::move(stmt);
    return kOk;
}

void reuseStatement(Statement& stmt) { stmt.conn->startStatement(); }

int32_t describeParameters(Statement& stmt, Descriptor& params) {
    params.items.clear();
    if (stmt.isCall) {
        for (int arg : stmt.itemArg) {
            Item item;
            uint32_t type = arg < 0 ? stmt.proc->resultType : stmt.proc->argTypes[static_cast<std::size_t>(arg)];
            typeForServer(type, -1, true, item);
            item.nullable = 1;
            char m = arg < 0 ? 'o' : stmt.proc->argModes[static_cast<std::size_t>(arg)];
            item.mode = m == 'o' ? kModeOut : m == 'b' ? (stmt.conn->informix ? kModeIn : kModeInOut) : kModeIn;
            params.items.push_back(std::move(item));
        }
        return kOk;
    }
    for (uint32_t oid : stmt.paramTypes) {
        Item item;
        typeForServer(oid, -1, true, item);
        item.nullable = 1;
        item.mode = kModeIn;
        params.items.push_back(std::move(item));
    }
    return kOk;
}

int32_t describeColumns(Statement& stmt, Descriptor& columns) {
    columns.items.clear();
    if (!stmt.isCall) return kErrState;  // SQL columns come with prepare
    const ProcInfo& proc = *stmt.proc;
    for (std::size_t a = 0; a < proc.argTypes.size(); ++a) {
        char m = proc.argModes[a];
        if (m != 'o' && m != 'b' && m != 't') continue;
        Item item;
        typeForServer(proc.argTypes[a], -1, false, item, stmt.conn->serverEncoding);
        item.nullable = 1;
        columns.items.push_back(std::move(item));
    }
    if (proc.hasResult) {
        Item item;
        typeForServer(proc.resultType, -1, false, item, stmt.conn->serverEncoding);
        item.nullable = 1;
        columns.items.push_back(std::move(item));
    }
    return kOk;
}

int32_t freeStatement(StatementPtr& stmt) {
    stmt.reset();
    return kOk;
}

int32_t prepareAndOpen(Connection& conn, Transaction* txn, const std::string& text, StatementPtr& out,
                       Descriptor& columns, CursorPtr& cursor) {
    std::size_t i = 0;
    skipBlanks(text, i);
    if (takeWord(text, i, "CALL")) {
        if (int32_t st = prepare(conn, txn, text, out, columns); st < 0) return st;
        if (int32_t st = declareCursor(*out, cursor); st < 0) return st;
        return openCursor(*cursor, nullptr);
    }
    auto stmt = StatementPtr(new Statement);
    stmt->conn = &conn;
    columns.items.clear();
    conn.startStatement();
    stmt->sql = text;
    conn.literalText = text;
    // The prepare goes ahead of the run in the same round trip; the run's result describes the rows.
    Command make;
    make.kind = Command::kPrepare;
    make.text = text.c_str();
    Command exec;
    exec.kind = Command::kPrepared;
    Result res = conn.run(exec, &make);
    if (!res || (PQresultStatus(res.r) != PGRES_TUPLES_OK && PQresultStatus(res.r) != PGRES_COMMAND_OK))
        return serverFailure(conn, res.r);
    for (int c = 0; c < PQnfields(res.r); ++c) {
        Item item;
        typeForServer(PQftype(res.r, c), PQfmod(res.r, c), false, item, conn.serverEncoding);
        item.nullable = 1;
        item.name = conn.codec.readable(PQfname(res.r, c));
        columns.items.push_back(std::move(item));
    }
    auto open = CursorPtr(new Cursor);
    open->stmt = stmt.get();
    open->rows = std::move(res);
    open->open = true;
    stmt->zone = conn.zone();
    stmt->cursor = open.get();
    out = std::move(stmt);
    cursor = std::move(open);
    return carriedOut(conn);
}

int32_t declareCursor(Statement& stmt, CursorPtr& out) {
    auto cursor = CursorPtr(new Cursor);
    cursor->stmt = &stmt;
    cursor->fromCall = stmt.isCall;
    stmt.cursor = cursor.get();
    out = std::move(cursor);
    return kOk;
}

int32_t openCursor(Cursor& cursor, const Descriptor* params) {
    Statement& stmt = *cursor.stmt;
    Connection& conn = *stmt.conn;
    cursor.row = -1;
    if (cursor.fromCall) {
        if (!stmt.executed) return kErrState;
        cursor.open = true;
        return kOk;
    }
    std::vector<std::optional<std::string>> held;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::size_t n = params ? params->items.size() : 0;
    if (n != stmt.paramTypes.size()) {
        conn.env->post("The statement takes " + std::to_string(stmt.paramTypes.size()) + " values, not " + std::to_string(n) + ".");
        return kErrState;
    }
    held.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        bool binary = false;
        if (int32_t st = itemToServer(params->items[p], held[p], binary); st < 0) {
            conn.env->post("Value " + std::to_string(p + 1) + " of the statement could not be converted.");
            return st;
        }
        values.push_back(held[p] ? held[p]->data() : nullptr);
        lengths.push_back(held[p] ? static_cast<int>(held[p]->size()) : 0);
        formats.push_back(binary ? 1 : 0);
    }
    // Never the statement's first command (its prepare was), so nothing is sent ahead of it that
    // could take the unnamed statement's place. Its text goes along only to be read (a commit, a savepoint).
    Command exec;
    exec.kind = Command::kPrepared;
    exec.text = stmt.sql.c_str();
    exec.count = static_cast<int>(n);
    exec.values = values.data();
    exec.lengths = lengths.data();
    exec.formats = formats.data();
    Result res = conn.run(exec);
    if (!res || (PQresultStatus(res.r) != PGRES_TUPLES_OK && PQresultStatus(res.r) != PGRES_COMMAND_OK))
        return serverFailure(conn, res.r);
    cursor.rows = std::move(res);
    cursor.open = true;
    stmt.zone = conn.zone();
    return carriedOut(conn);
}

int32_t fetch(Cursor& cursor, Descriptor& columns) {
    if (!cursor.open) return kErrState;
    Statement& stmt = *cursor.stmt;
    const PGresult* rows = cursor.fromCall ? stmt.callResult.r : cursor.rows.r;
    if (!rows || cursor.row + 1 >= PQntuples(rows)) return kNoMoreRows;
    ++cursor.row;
    stmt.values.clear();
    int fields = PQnfields(rows);
    int32_t status = kOk;
    for (std::size_t c = 0; c < columns.items.size() && static_cast<int>(c) < fields; ++c) {
        int col = static_cast<int>(c);
        Item& item = columns.items[c];
        const char* value = PQgetvalue(rows, cursor.row, col);
        const int length = PQgetlength(rows, cursor.row, col);
        item.unconverted = false;
        if (int32_t st = serverToItem(value, length, PQgetisnull(rows, cursor.row, col), item, stmt); st < 0) {
            // One value spoils only its own column: the caller still learns which row it was.
            item.unconverted = true;
            status = st;
            stmt.conn->env->post("Column " + std::to_string(c + 1) + " (" + stmt.conn->codec.readable(PQfname(rows, col)) +
                                 ") of the row could not be converted" + unconvertedValue(stmt, item, value, length) + ".");
        }
    }
    return status;
}

int32_t closeCursor(Cursor& cursor) {
    cursor.open = false;
    cursor.rows.reset();
    return kOk;
}

int32_t dropCursor(CursorPtr& cursor) {
    if (cursor && cursor->stmt) cursor->stmt->cursor = nullptr;
    cursor.reset();
    return kOk;
}

int32_t procedureInput(Statement& stmt, const Descriptor& params) {
    if (!stmt.isCall || params.items.size() != stmt.itemArg.size()) return kErrState;
    stmt.inputs.assign(params.items.size(), std::nullopt);
    stmt.inputBinary.assign(params.items.size(), 0);
    stmt.pendingBlobs.clear();
    stmt.nextBlob = 0;
    stmt.executed = false;
    for (std::size_t j = 0; j < params.items.size(); ++j) {
        const Item& item = params.items[j];
        if (item.mode == kModeNone || item.mode == kModeOut) continue;
        if (item.type == kTextBlob || item.type == kBinaryBlob) {
            // A text blob goes in text form, as every other text does: converted to the server's
            // encoding (and refused when it cannot be) on its way. Bytes go as they are.
            // A text blob for a bytes argument stays bytes too.
            const int arg = stmt.itemArg[j];
            const bool bytesArgument = arg >= 0 && static_cast<std::size_t>(arg) < stmt.proc->argTypes.size() &&
                                       stmt.proc->argTypes[static_cast<std::size_t>(arg)] == 17;  // bytea
            stmt.inputBinary[j] = item.type == kBinaryBlob || bytesArgument ? 1 : 0;
            if (!(item.nullable && item.indicator)) stmt.pendingBlobs.push_back(static_cast<int>(j));
            continue;
        }
        bool binary = false;
        if (int32_t st = itemToServer(item, stmt.inputs[j], binary); st < 0) {
            stmt.conn->env->post("Parameter " + std::to_string(j + 1) + " could not be converted.");
            return st;
        }
        stmt.inputBinary[j] = binary ? 1 : 0;
    }
    return kOk;
}

int32_t executeProcedure(Statement& stmt) {
    if (!stmt.isCall) return kErrState;
    if (!stmt.pendingBlobs.empty()) return kBlobsPending;
    return runCall(stmt);
}

int32_t procedureOutput(Statement& stmt, Descriptor& params) {
    if (!stmt.executed || params.items.size() != stmt.itemArg.size()) return kErrState;
    const PGresult* res = stmt.callResult.r;
    bool row = res && PQntuples(res) > 0;
    stmt.values.clear();
    for (std::size_t j = 0; j < params.items.size(); ++j) {
        Item& item = params.items[j];
        if (item.mode != kModeOut && item.mode != kModeInOut) continue;
        int col = outputColumn(*stmt.proc, stmt.itemArg[j]);
        bool isNull = !row || col >= PQnfields(res) || PQgetisnull(res, 0, col);
        const char* text = isNull ? "" : PQgetvalue(res, 0, col);
        int len = isNull ? 0 : PQgetlength(res, 0, col);
        if (int32_t st = serverToItem(text, len, isNull, item, stmt); st < 0) {
            const std::string why = stmt.refusedWhy.empty() ? notText(stmt, item, text, len) : stmt.refusedWhy;
            stmt.conn->env->post("Output parameter " + std::to_string(j + 1) + " could not be converted" +
                                 (why.empty() ? std::string() : ": " + why) + ".");
            return st;
        }
    }
    return kOk;
}

int32_t nextBlobParameter(Statement& stmt, Blob*& blob) {
    blob = nullptr;
    if (stmt.executed) return kErrState;
    if (stmt.nextBlob < stmt.pendingBlobs.size()) {
        stmt.writing = Blob{};
        stmt.writing.stmt = &stmt;
        stmt.writing.item = stmt.pendingBlobs[stmt.nextBlob++];
        stmt.writing.open = true;
        blob = &stmt.writing;
        return kOk;
    }
    return runCall(stmt);
}

int32_t blobLength(Blob& blob, std::size_t bytes) {
    if (!blob.open || blob.item < 0) return kErrState;
    blob.declared = bytes;
    blob.bytes.reserve(bytes);
    return kOk;
}

int32_t writeBlob(Blob& blob, std::size_t bytes, std::size_t& written, const void* data) {
    written = 0;
    if (!blob.open || blob.item < 0 || (bytes && !data)) return kErrState;
    blob.bytes.append(static_cast<const char*>(data), bytes);
    written = bytes;
    return kOk;
}

int32_t closeBlob(Blob& blob) {
    if (!blob.open) return kOk;
    blob.open = false;
    if (blob.item >= 0 && blob.stmt) {
        auto j = static_cast<std::size_t>(blob.item);
        // Sent in the form the parameter's kind gave it (see procedureInput).
        blob.stmt->inputs[j] = std::move(blob.bytes);
        blob.bytes.clear();
    }
    blob.pos = 0;
    return kOk;
}

int32_t openBlob(Statement& stmt, uint32_t id, Blob*& blob) {
    blob = nullptr;
    if (id == 0 || id > stmt.values.size()) {
        stmt.conn->env->post("There is no blob with the id " + std::to_string(id) + ".");
        return kErrState;
    }
    blob = &stmt.values[id - 1];
    blob->pos = 0;
    blob->open = true;
    return kOk;
}

int32_t readBlob(Blob& blob, std::size_t max, std::size_t& got, void* buffer) {
    got = 0;
    if (!blob.open) return kErrState;
    if (blob.pos >= blob.bytes.size()) return kNoMoreRows;
    got = std::min(max, blob.bytes.size() - blob.pos);
    std::memcpy(buffer, blob.bytes.data() + blob.pos, got);
    blob.pos += got;
    return kOk;
}

}  // namespace datlib
