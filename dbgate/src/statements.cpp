// Statements on the one connection: the lazily started transaction, queries with a cursor, procedure
// calls with input and output parameters and blobs, immediate statements, commit and rollback, and
// the conversions between the callers' value forms and the driver's.
#include "gateway.h"

#include "svclib/services.h"
#include "utf8/characters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

namespace dbgate {
namespace {

using datlib::Item;

struct TypeInfo {
    int32_t driverType;
    bool counted;  // the parameter takes L + 2 bytes
    int32_t fixed; // a fixed parameter length, 0 when it is L
};

// Indexed by ValueTypeCode.
constexpr TypeInfo kTypes[13] = {
    {0, false, 0},
    {datlib::kChar, false, 0},       {datlib::kVarChar, true, 0},     {datlib::kSmallInt, false, 0},
    {datlib::kInteger, false, 0},    {datlib::kReal, false, 0},       {datlib::kDouble, false, 0},
    {datlib::kDate, false, 4},       {datlib::kTimestamp, false, 8},  {datlib::kTextBlob, false, 4},
    {datlib::kVarBinary, true, 0},   {datlib::kBinary, false, 0},     {datlib::kBinaryBlob, false, 4},
};

bool knownCode(int16_t code) { return code >= 1 && code <= 12; }

static_assert(KX_ERR_ROW_NOT_CONVERTED == datlib::kErrType, "a row not converted is the driver's own status");

// The bytes in front of a counted value in the item: its count.
std::size_t countBytes(int32_t type) {
    return type == datlib::kVarChar || type == datlib::kVarBinary ? 2 : type == datlib::kLongVarChar ? 4 : 0;
}

// The caller's length L of an item: its byte length less the count of a counted form.
int32_t callerLength(const Item& item) { return item.length - static_cast<int32_t>(countBytes(item.type)); }

int32_t* indicatorOf(const KxValueBinding& b) { return reinterpret_cast<int32_t*>(b.indicator); }
unsigned char* dataOf(const KxValueBinding& b) { return reinterpret_cast<unsigned char*>(b.data); }

// Bytes an input text of `chars` characters of the database may take in UTF-8.
int32_t textRoom(int32_t chars) { return chars * static_cast<int32_t>(datlib::longestCharacter(*gateway().conn)); }

// The caller's value into the item (the item's buffer is already sized). Returns an empty text,
// or why the value cannot be given to the database. A text longer than its length is cut only
// where the caller's definition chose that length (`chars`, counted in characters of the database,
// never inside one), and `cut` tells so; a length the driver chose (`chars` 0) never cuts a value.
std::string toDriver(Item& item, const KxValueBinding& b, int32_t chars, bool& cut) {
    cut = false;
    const bool lengthByCaller = chars > 0;
    if (item.nullable) {
        const int32_t* ind = indicatorOf(b);
        item.indicator = ind ? static_cast<unsigned char>(*ind & 0xFF) : 0;
        if (item.indicator) return {};
    }
    const unsigned char* src = dataOf(b);
    if (!src) {
        // Nothing to read from: send a null when the parameter allows one, else an empty value.
        if (item.nullable) item.indicator = 1;
        return {};
    }
    int32_t L = callerLength(item);
    auto* dst = item.data.data();
    switch (item.type) {
    case datlib::kChar:
    case datlib::kVarChar:
    case datlib::kLongVarChar: {
        // A text is cut only at the characters the caller's definition chose. One that goes on past
        // the bytes its parameter holds (a text given back in the caller's buffer, a statement value)
        // is refused, naming that room: never cut where nobody chose to cut it.
        const auto room = static_cast<std::size_t>(L);
        const std::size_t wanted = lengthByCaller ? static_cast<std::size_t>(chars) : room;
        std::size_t taken = 0;
        const std::size_t n = datlib::textChars(src, wanted, room, taken, gateway().conn.get());
        const bool cutByCaller = lengthByCaller && taken == wanted;
        if (!cutByCaller && src[n] != 0)
            return "the text takes more than the " + std::to_string(room) + " bytes its parameter holds";
        cut = src[n] != 0;
        if (item.type == datlib::kChar) {
            // Padded with blanks to the length in characters; the zeros behind end the value.
            std::memcpy(dst, src, n);
            std::memset(dst + n, ' ', std::min(wanted - taken, room - n));
        } else if (item.type == datlib::kVarChar) {
            const auto count = static_cast<int16_t>(n);
            std::memcpy(dst, &count, 2);
            std::memcpy(dst + 2, src, n);
        } else {
            const auto count = static_cast<int32_t>(n);
            std::memcpy(dst, &count, 4);
            std::memcpy(dst + 4, src, n);
        }
        break;
    }
    case datlib::kVarBinary: {
        auto n = static_cast<int16_t>(L);
        std::memcpy(dst, &n, 2);
        std::memcpy(dst + 2, src, static_cast<std::size_t>(L));
        break;
    }
    case datlib::kDate:
    case datlib::kTimestamp: {
        double serial;
        std::memcpy(&serial, src, sizeof serial);
        int32_t date = 0, time = 0;
        const bool held = item.type == datlib::kTimestamp ? serialToDriver(serial, date, time) : serialToDriverDate(serial, date);
        if (!held) return "the day serial lies outside the years 1 to 9999 (31 December 9999 ends at 23:59:59)";
        std::memcpy(dst, &date, 4);
        if (item.type == datlib::kTimestamp) std::memcpy(dst + 4, &time, 4);
        break;
    }
    case datlib::kBigInt: {
        // A 64-bit integer comes to the caller as a double (kxColumnType says KX_DOUBLE), and is taken
        // from it as one: a value read and bound back is stored as the same integer, never as the bytes
        // of the double taken for an integer's.
        double value;
        std::memcpy(&value, src, sizeof value);
        char text[32];
        const std::to_chars_result shown = std::to_chars(text, text + sizeof text, value);
        const std::string named = "the value " + std::string(text, shown.ec == std::errc() ? shown.ptr : text);
        if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
            return named + " lies outside the integers its parameter holds (-9223372036854775808 to 9223372036854775807)";
        if (value != std::trunc(value)) return named + " is no whole number, and its parameter holds whole numbers only";
        const auto whole = static_cast<int64_t>(value);
        std::memcpy(dst, &whole, sizeof whole);
        break;
    }
    case datlib::kTextBlob:
    case datlib::kBinaryBlob: break;  // written after execution
    default: std::memcpy(dst, src, static_cast<std::size_t>(item.length)); break;
    }
    return {};
}

bool isText(int32_t type) { return type == datlib::kChar || type == datlib::kVarChar || type == datlib::kTextBlob; }

// Bytes the item's value takes in the caller's form when the caller declared no size: a text its
// characters and a NUL, a value of no declared length the default buffer.
std::size_t naturalSize(const Item& item) {
    // A column of a declared length in characters: callers size their buffers by the declaration.
    if (item.chars > 0 && isText(item.type)) return static_cast<std::size_t>(item.chars) + 1;
    switch (item.type) {
    case datlib::kChar: return static_cast<std::size_t>(std::max(item.length, 0)) + 1;
    case datlib::kVarChar: return static_cast<std::size_t>(std::max(item.length - 2, 0)) + 1;
    case datlib::kVarBinary: return static_cast<std::size_t>(std::max(item.length - 2, 0));
    case datlib::kBigInt:
    case datlib::kDate:
    case datlib::kTimestamp: return 8;
    case datlib::kTextBlob:
    case datlib::kBinaryBlob: return KX_UNSIZED_OUTPUT;
    default: return static_cast<std::size_t>(std::max(item.length, 0));
    }
}

bool isVariable(int32_t type) {
    return isText(type) || type == datlib::kBinary || type == datlib::kVarBinary || type == datlib::kBinaryBlob;
}

// The buffer an output of a procedure call declared by its definition (0: the item's own size).
int32_t definedSize(const KxParameterDefinition& d) {
    if (d.length == 1) return 0;  // a blob given as a NUL-terminated text: no size
    if (d.valueType == KX_TEXT_BLOB) return d.length + 1;
    if (d.valueType == KX_BINARY_BLOB) return d.length;
    return 0;
}

// Reads a blob value into the caller's buffer, at most `room` bytes (a text then its NUL inside them).
int32_t readBlobInto(const Item& item, unsigned char* dst, std::size_t room, bool& cut) {
    Gateway& g = gateway();
    uint32_t id;
    std::memcpy(&id, item.data.data(), 4);
    datlib::Blob* blob = nullptr;
    if (int32_t st = datlib::openBlob(*g.stmt, id, blob); st < 0) return driverFailure(st);
    const bool text = item.type == datlib::kTextBlob;
    const std::size_t limit = text ? room - 1 : room;
    // What fits and a little after it: one byte more tells that the value is cut, four more which
    // character of a text starts at the cut or crosses it (a mark that the server keeps with the
    // letter before it as one character).
    const std::size_t wanted = limit + (text ? 4 : 1);
    std::vector<unsigned char> segment(1024);
    std::string head;
    while (head.size() < wanted) {
        std::size_t got = 0;
        int32_t st = datlib::readBlob(*blob, segment.size(), got, segment.data());
        if (st == datlib::kNoMoreRows || got == 0) break;
        if (st < 0) {
            datlib::closeBlob(*blob);
            return driverFailure(st);
        }
        head.append(reinterpret_cast<const char*>(segment.data()), std::min(got, wanted - head.size()));
    }
    std::size_t total = std::min(head.size(), limit);
    if (head.size() > limit) {
        // What fits is kept, a text cut between two characters of the database by the one count (a
        // text that is not UTF-8 as bytes).
        if (text) total = datlib::textFit(reinterpret_cast<const unsigned char*>(head.data()), head.size(), limit, g.conn.get());
        cut = true;
    }
    std::memcpy(dst, head.data(), total);
    // A text ends with its NUL; bytes with zeros to the end of the buffer, as a counted binary value's
    // do: nothing of a longer value read into the buffer before stays behind a shorter one.
    if (text) dst[total] = '\0';
    else std::memset(dst + total, 0, room - total);
    datlib::closeBlob(*blob);
    return 0;
}

// The item's value into the caller's buffer of `room` bytes; `cut` tells that it did not fit whole.
int32_t fromDriver(const Item& item, const KxValueBinding& b, std::size_t room, bool& cut) {
    unsigned char* dst = dataOf(b);
    if (!dst) return 0;
    const unsigned char* src = item.data.data();
    const datlib::Connection* conn = gateway().conn.get();  // whose characters a text is cut between
    cut = item.cut;
    switch (item.type) {
    case datlib::kChar: {
        // A column of declared characters is theirs with its padding to that many characters; the
        // item's room beyond them holds only blanks.
        auto L = static_cast<std::size_t>(std::max(item.length, 0));
        if (item.chars > 0) {
            std::size_t taken = 0;
            const std::size_t held = L;  // the item's bytes (`room` is the caller's buffer)
            L = datlib::textChars(src, static_cast<std::size_t>(item.chars), L, taken, conn);
            // A server that keeps a letter and the mark joined to it as one character gives more
            // code points than its declared characters: what it gave is the value.
            L = std::max(L, std::min(item.given, held));
        }
        const std::size_t n = datlib::textFit(src, L, room - 1, conn);
        std::memcpy(dst, src, n);
        dst[n] = '\0';
        for (std::size_t i = n; i < L && !cut; ++i) cut = src[i] != ' ';
        return 0;
    }
    case datlib::kVarChar: {
        int16_t count;
        std::memcpy(&count, src, 2);
        const auto len = static_cast<std::size_t>(std::max<int32_t>(0, std::min<int32_t>(count, item.length - 2)));
        const std::size_t n = datlib::textFit(src + 2, len, room - 1, conn);
        cut = cut || n < len;
        std::memcpy(dst, src + 2, n);
        dst[n] = '\0';
        return 0;
    }
    case datlib::kSmallInt:
    case datlib::kInteger:
    case datlib::kReal:
    case datlib::kDouble: std::memcpy(dst, src, static_cast<std::size_t>(item.length)); return 0;
    case datlib::kBigInt: {
        uint32_t low;
        int32_t high;
        std::memcpy(&low, src, 4);
        std::memcpy(&high, src + 4, 4);
        double d = static_cast<double>(low) + static_cast<double>(high) * 4294967296.0;
        std::memcpy(dst, &d, sizeof d);
        return 0;
    }
    case datlib::kDate:
    case datlib::kTimestamp: {
        int32_t date, time = 0;
        std::memcpy(&date, src, 4);
        if (item.type == datlib::kTimestamp) std::memcpy(&time, src + 4, 4);
        double serial = driverToSerial(date, time);
        std::memcpy(dst, &serial, sizeof serial);
        return 0;
    }
    case datlib::kBinary: {
        const auto L = static_cast<std::size_t>(std::max(item.length, 0));
        const std::size_t n = std::min(L, room);
        std::memcpy(dst, src, n);
        for (std::size_t i = n; i < L && !cut; ++i) cut = src[i] != 0;
        return 0;
    }
    case datlib::kVarBinary: {
        // The caller's form has no count: the bytes, then zeros up to L.
        int16_t count;
        std::memcpy(&count, src, 2);
        const auto L = static_cast<std::size_t>(std::max(item.length - 2, 0));
        const auto len = static_cast<std::size_t>(std::max<int32_t>(0, std::min<int32_t>(count, item.length - 2)));
        const std::size_t n = std::min(len, room);
        cut = cut || n < len;
        std::memcpy(dst, src + 2, n);
        std::memset(dst + n, 0, std::min(L, room) - n);
        return 0;
    }
    case datlib::kTextBlob:
    case datlib::kBinaryBlob: return readBlobInto(item, dst, room, cut);
    default: svclib::talAssert("a value of this driver type is not converted", __FILE__, __LINE__); return 0;
    }
}

// Hands an item to the caller: the indicator (sign-extended) when nullable, the value when not null,
// never more of it than `declared` bytes (0: what the item itself gives). A value that had to be cut
// is explained once per place and statement, and makes the call's status KX_SUCCESS_WITH_INFO.
// `place` and `number` name the value ("column #", 3) in that explanation.
int32_t deliver(const Item& item, const KxValueBinding& b, int32_t declared, const char* place, std::size_t number, bool& anyCut) {
    if (item.nullable) {
        if (int32_t* ind = indicatorOf(b)) *ind = static_cast<int32_t>(static_cast<signed char>(item.indicator));
        if (item.indicator) return 0;
    }
    const std::size_t room = declared > 0 ? static_cast<std::size_t>(declared) : naturalSize(item);
    bool cut = false;
    if (int32_t st = fromDriver(item, b, room, cut); st < 0) return st;
    if (!cut) return 0;
    anyCut = true;
    Gateway& g = gateway();
    std::string where = place + std::to_string(number);
    if (g.cutExplained.insert(where).second) {
        if (int32_t st = queueOwn(kTextValueCut, {where, std::to_string(room)}); st < 0) return st;
    }
    return 0;
}

// Takes the caller's places for the result columns (and the sizes of their buffers, when given).
int32_t bindColumns(const KxValueBinding* bindings, const int32_t* sizes) {
    Gateway& g = gateway();
    // Binding again replaces the earlier places: values must never go to buffers the caller left.
    g.bindings.clear();
    g.sizes.clear();
    g.bound = false;
    if (!bindings) return 0;
    const std::size_t n = g.columns.items.size();
    if (sizes) {
        for (std::size_t c = 0; c < n; ++c) {
            const datlib::Item& item = g.columns.items[c];
            // A text needs room for its NUL at least; a number or date its whole value.
            const auto need = static_cast<int32_t>(isVariable(item.type) ? (isText(item.type) ? 1 : 0) : naturalSize(item));
            if (sizes[c] < 0 || (sizes[c] > 0 && sizes[c] < need)) {
                int32_t st = queueOwn(kTextBufferTooSmall, {std::to_string(c + 1), std::to_string(sizes[c]), std::to_string(need)});
                return st < 0 ? st : KX_ERR_PARAMETER_LENGTH;
            }
        }
    }
    try {
        g.bindings.assign(bindings, bindings + n);
        if (sizes) g.sizes.assign(sizes, sizes + n);
        for (auto& item : g.columns.items) {
            item.data.assign(static_cast<std::size_t>(std::max(item.length, 0)), 0);
            item.indicator = 0;
        }
    } catch (const std::bad_alloc&) {
        g.bindings.clear();
        g.sizes.clear();
        return KX_ERR_NO_MEMORY;
    }
    g.bound = true;
    return 0;
}

int32_t notAttached() {
    Gateway& g = gateway();
    if (!g.messages) return datlib::kErrNotStarted;
    queueOwn(kTextNotAttached);
    return datlib::kErrState;
}

int32_t closeStatement() {
    Gateway& g = gateway();
    if (!g.stmt) return 0;
    if (g.cursor) {
        g.columns.items.clear();
        if (int32_t st = datlib::closeCursor(*g.cursor); st < 0) return driverFailure(st);
        if (int32_t st = datlib::dropCursor(g.cursor); st < 0) return driverFailure(st);
    }
    if (int32_t st = datlib::freeStatement(g.stmt); st < 0) return driverFailure(st);
    forgetStatement(g);
    return 0;
}

int32_t beforeStatement() {
    Gateway& g = gateway();
    if (!g.conn) return notAttached();
    if (g.stmt) {
        if (int32_t st = closeStatement(); st < 0) return st;
    }
    if (!g.txn) {
        if (int32_t st = datlib::beginTransaction(*g.conn, g.accessCode, g.isolationCode, g.txn); st < 0)
            return driverFailure(st);
    }
    return 0;
}

// Describes and fills the parameter items from the definitions (or the driver's description when
// there are none) and the caller's values. A text cut to the characters its definition gives is
// explained; the call's status stays what the database made it, as callers that define a flag of one
// character for a longer text rely on.
int32_t bindInput(int16_t count, const KxParameterDefinition* defs, const KxValueBinding* bindings) {
    Gateway& g = gateway();
    if (!g.haveParams) {
        if (int32_t st = datlib::describeParameters(*g.stmt, g.params); st < 0) return driverFailure(st);
        g.haveParams = true;
    }
    auto expected = static_cast<int32_t>(g.params.items.size());
    if (count != expected || (count > 0 && !bindings)) {
        int32_t st = queueOwn(kTextParameterCount, {std::to_string(count), std::to_string(expected)});
        return st < 0 ? st : KX_ERR_PARAMETER_COUNT;
    }
    if (defs) {
        for (int i = 0; i < count; ++i) {
            const KxParameterDefinition& d = defs[i];
            Item& item = g.params.items[static_cast<std::size_t>(i)];
            if (!knownCode(d.valueType)) {
                int32_t st = queueOwn(kTextUnknownType, {std::to_string(i + 1)});
                return st < 0 ? st : KX_ERR_PARAMETER_LENGTH;
            }
            item.nullable = (d.nullable & 0xFF) != 0;
            const TypeInfo& t = kTypes[d.valueType];
            item.type = t.driverType;
            if (d.length <= 0) {
                int32_t st = queueOwn(kTextParameterLength, {std::to_string(i + 1)});
                return st < 0 ? st : KX_ERR_PARAMETER_LENGTH;
            }
            item.length = t.fixed ? t.fixed : d.length + (t.counted ? 2 : 0);
            item.chars = 0;
            // A text only given to the database is counted in characters, as many bytes as they
            // take (beyond what a 16-bit count holds, in the driver's long counted form); one
            // written back keeps the caller's buffer of `length` bytes.
            if (d.direction == KX_IN && (item.type == datlib::kChar || item.type == datlib::kVarChar)) {
                const int32_t room = textRoom(d.length);
                if (item.type == datlib::kChar) item.length = room;
                else if (room + 2 <= INT16_MAX) item.length = room + 2;
                else {
                    item.type = datlib::kLongVarChar;
                    item.length = room + 4;
                }
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            int32_t type = g.params.items[static_cast<std::size_t>(i)].type;
            if (type == datlib::kTextBlob || type == datlib::kBinaryBlob) {
                int32_t st = queueOwn(kTextUnknownType, {std::to_string(i + 1)});
                return st < 0 ? st : KX_ERR_PARAMETER_LENGTH;
            }
        }
    }
    try {
        for (int i = 0; i < count; ++i) {
            Item& item = g.params.items[static_cast<std::size_t>(i)];
            item.data.assign(static_cast<std::size_t>(std::max(item.length, 0)), 0);
            item.indicator = 0;
            if (item.mode == datlib::kModeNone || item.mode == datlib::kModeOut) continue;
            bool cut = false;
            if (std::string why = toDriver(item, bindings[i], defs ? defs[i].length : 0, cut); !why.empty()) {
                int32_t st = queueOwn(kTextBadValue, {std::to_string(i + 1), why});
                return st < 0 ? st : datlib::kErrType;
            }
            if (cut) {
                if (int32_t st = queueOwn(kTextInputCut, {std::to_string(i + 1), std::to_string(defs[i].length)}); st < 0) return st;
            }
        }
    } catch (const std::bad_alloc&) {
        return KX_ERR_NO_MEMORY;
    }
    return 0;
}

// The statement text of a procedure call: the arguments in parentheses, then the function result.
// Placeholders are numbered from n - 1 down to 0 in array order.
std::string callText(const char* name, int16_t count, const KxParameterDefinition* defs) {
    std::string text = std::string("CALL ") + name;
    std::string args, result;
    for (int k = 0; k < count; ++k) {
        std::string mark = ":p" + std::to_string(count - 1 - k);
        if (defs[k].direction == KX_RESULT && result.empty()) {
            result = " RETURNING " + mark;
            continue;
        }
        if (!args.empty()) args += ", ";
        args += mark;
        switch (defs[k].direction) {
        case KX_IN: args += " IN"; break;
        case KX_OUT: args += " OUT"; break;
        case KX_IN_OUT: args += " IN OUT"; break;
        default: break;
        }
    }
    if (!args.empty()) text += "(" + args + ")";
    return text + result;
}

// The kept statement of a call with this name and these parameter directions (the call text is made
// of nothing else), or calls.end().
std::vector<CachedCall>::iterator findCall(const char* name, int16_t count, const KxParameterDefinition* defs) {
    Gateway& g = gateway();
    for (auto it = g.calls.rbegin(); it != g.calls.rend(); ++it) {
        if (!it->stmt || it->directions.size() != static_cast<std::size_t>(count) || it->name != name) continue;
        bool same = true;
        for (int k = 0; k < count && same; ++k) same = it->directions[static_cast<std::size_t>(k)] == defs[k].direction;
        if (same) return std::next(it).base();
    }
    return g.calls.end();
}

// Keeps the statement of a call that ran well (and its parameter items) for the next such call.
// `reused`: the statement came from the last entry, which takes it back.
void keepCall(const char* name, int16_t count, const KxParameterDefinition* defs, bool reused) {
    constexpr std::size_t kKeptCalls = 32;
    Gateway& g = gateway();
    if (reused) {
        g.calls.back().stmt = std::move(g.stmt);
        g.calls.back().params = std::move(g.params);
        return;
    }
    try {
        CachedCall call;
        call.name = name;
        for (int k = 0; k < count; ++k) call.directions.push_back(defs[k].direction);
        call.stmt = std::move(g.stmt);
        call.params = std::move(g.params);
        if (g.calls.size() >= kKeptCalls) g.calls.erase(g.calls.begin());
        g.calls.push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        // Not kept: the next call prepares its statement again.
    }
}

int32_t failCall(int32_t status) {
    Gateway& g = gateway();
    // A kept call that failed is made afresh next time (the procedure may have changed).
    if (!g.calls.empty() && !g.calls.back().stmt) g.calls.pop_back();
    if (g.stmt) datlib::freeStatement(g.stmt);
    forgetStatement(g);
    return status;
}

int32_t writeBlobs(int16_t count, const KxParameterDefinition* defs, const KxValueBinding* bindings) {
    Gateway& g = gateway();
    for (int i = 0; i < count; ++i) {
        const KxParameterDefinition& d = defs[i];
        if (d.valueType != KX_TEXT_BLOB && d.valueType != KX_BINARY_BLOB) continue;
        if (d.direction == KX_OUT || d.direction == KX_RESULT) continue;
        // Skipped exactly when the driver holds the parameter as null.
        const int32_t* ind = indicatorOf(bindings[i]);
        if ((d.nullable & 0xFF) && ind && (*ind & 0xFF)) continue;
        const unsigned char* value = dataOf(bindings[i]);
        std::size_t bytes = 0;
        if (value) bytes = d.length == 1 ? std::strlen(reinterpret_cast<const char*>(value)) : static_cast<std::size_t>(d.length);
        datlib::Blob* blob = nullptr;
        if (int32_t st = datlib::nextBlobParameter(*g.stmt, blob); st < 0 || !blob) return driverFailure(st < 0 ? st : datlib::kErrState);
        if (int32_t st = datlib::blobLength(*blob, bytes); st < 0) return driverFailure(st);
        std::string copy(reinterpret_cast<const char*>(value ? value : reinterpret_cast<const unsigned char*>("")), bytes);
        std::size_t written = 0;
        int32_t st = datlib::writeBlob(*blob, bytes, written, copy.data());
        if (st >= 0 && written != bytes) {
            // A blob written short would be stored cut; refuse the call instead.
            g.env->post("Only " + std::to_string(written) + " of " + std::to_string(bytes) + " bytes of blob parameter " +
                        std::to_string(i + 1) + " were written.");
            st = datlib::kErrState;
        }
        datlib::closeBlob(*blob);
        if (st < 0) return driverFailure(st);
    }
    // The call after the last blob runs the procedure.
    datlib::Blob* none = nullptr;
    int32_t st = datlib::nextBlobParameter(*g.stmt, none);
    if (st >= 0 && none) {
        g.env->post("The procedure has more blob parameters than were given.");
        st = datlib::kErrState;
    }
    return st;
}

struct OutputPlace {
    KxParameterDefinition def;
    KxValueBinding binding;
};

int32_t callFailure(const char* name, int32_t status) { return statementFailure(status, kTextCallFailed, name); }
// A statement that went through: 0, or 269 with the driver's warnings among the explanations (a commit
// whose triggers changed a setting the driver then set back).
int32_t wentThrough(int32_t status) { return status == datlib::kSuccessWithInfo ? driverFailure(status) : 0; }
int32_t sqlFailure(int32_t status, const std::string& sql) {
    return statementFailure(status, kTextStatementFailed, shownStatement(sql));
}

int32_t runProcedure(const char* name, int16_t count, const KxParameterDefinition* defs,
                     const KxValueBinding* bindings, const std::vector<OutputPlace>* outputs) {
    Gateway& g = gateway();
    resetMessages();
    if (int32_t st = beforeStatement(); st < 0) return st;
    if (!name || (count > 0 && (!defs || !bindings))) {
        int32_t st = queueOwn(kTextParameterCount, {std::to_string(count), "?"});
        return st < 0 ? st : KX_ERR_PARAMETER_COUNT;
    }
    // Calls whose outputs come back as a row keep a cursor on their statement; they are not kept.
    const bool keep = !g.informix;
    bool reused = false;
    if (auto kept = keep ? findCall(name, count, defs) : g.calls.end(); kept != g.calls.end()) {
        // The entry moves to the end, where its statement returns when the call went well.
        std::rotate(kept, kept + 1, g.calls.end());
        g.stmt = std::move(g.calls.back().stmt);
        g.params = std::move(g.calls.back().params);
        g.haveParams = true;
        datlib::reuseStatement(*g.stmt);
        reused = true;
    } else {
        std::string text = callText(name, count, defs);
        if (int32_t st = datlib::prepare(*g.conn, g.txn.get(), text, g.stmt, g.columns); st < 0) return failCall(callFailure(name, st));
    }
    if (int32_t st = bindInput(count, defs, bindings); st < 0) return failCall(st);
    if (int32_t st = datlib::procedureInput(*g.stmt, g.params); st < 0) return failCall(callFailure(name, st));
    int32_t result = datlib::executeProcedure(*g.stmt);
    if (result == datlib::kBlobsPending) result = writeBlobs(count, defs, bindings);
    if (result < 0) return failCall(callFailure(name, result));
    // Warnings do not undo the call: the caller hears of them through 269 and its explanations, and
    // still gets the values the procedure gave back, which it may well use.
    const bool withInfo = result == datlib::kSuccessWithInfo;
    if (withInfo) {
        if (int32_t st = driverFailure(result); st < 0) return failCall(st);
    }

    bool hasOutput = false;
    for (int k = 0; k < count; ++k)
        hasOutput = hasOutput || defs[k].direction == KX_OUT || defs[k].direction == KX_IN_OUT || defs[k].direction == KX_RESULT;
    bool cut = false;
    if (hasOutput && !(g.informix && result == datlib::kResultRow)) {
        if (int32_t st = datlib::procedureOutput(*g.stmt, g.params); st < 0) return failCall(callFailure(name, st));
        for (int k = 0; k < count; ++k) {
            const Item& item = g.params.items[static_cast<std::size_t>(k)];
            if (item.mode != datlib::kModeOut && item.mode != datlib::kModeInOut) continue;
            if (int32_t st = deliver(item, bindings[k], definedSize(defs[k]), "output parameter #", static_cast<std::size_t>(k) + 1, cut); st < 0)
                return failCall(st);
        }
    }
    if (g.informix && result == datlib::kResultRow && outputs) {
        // The outputs come back as a row: fetch it into the output places, typed by their definitions.
        if (int32_t st = datlib::describeColumns(*g.stmt, g.columns); st < 0) return failCall(callFailure(name, st));
        if (g.columns.items.size() == outputs->size()) {
            for (std::size_t k = 0; k < outputs->size(); ++k) {
                const KxParameterDefinition& d = (*outputs)[k].def;
                if (!knownCode(d.valueType) || d.length <= 0) continue;
                const TypeInfo& t = kTypes[d.valueType];
                g.columns.items[k].type = t.driverType;
                g.columns.items[k].length = t.fixed ? t.fixed : d.length + (t.counted ? 2 : 0);
                g.columns.items[k].chars = 0;
            }
        }
        std::vector<KxValueBinding> outBindings;
        std::vector<int32_t> outSizes;
        for (const auto& o : *outputs) {
            outBindings.push_back(o.binding);
            outSizes.push_back(definedSize(o.def));
        }
        if (int32_t st = bindColumns(outBindings.data(), outSizes.data()); st < 0) return failCall(st);
        if (int32_t st = datlib::declareCursor(*g.stmt, g.cursor); st < 0) return failCall(callFailure(name, st));
        if (int32_t st = datlib::openCursor(*g.cursor, &g.params); st < 0) return failCall(callFailure(name, st));
        int32_t st = kxFetch();
        g.params.items.clear();
        g.haveParams = false;
        if (st < 0) return st;
        // Warnings the server raised beside the row: explained, and the call still succeeded.
        std::size_t before = g.messages->size();
        if (collectDriverMessages() < 0) return KX_ERR_NO_MEMORY;
        return g.messages->size() > before || st == KX_SUCCESS_WITH_INFO ? datlib::kSuccessWithInfo : 0;
    }
    if (keep) keepCall(name, count, defs, reused);
    datlib::freeStatement(g.stmt);
    forgetStatement(g);
    return withInfo || cut ? datlib::kSuccessWithInfo : 0;
}

int32_t endTransaction(bool keep) {
    Gateway& g = gateway();
    resetMessages();
    if (!g.txn) return 0;
    if (g.stmt) {
        if (int32_t st = closeStatement(); st < 0) return st;
    }
    int32_t st = keep ? datlib::commit(g.txn) : datlib::rollback(g.txn);
    if (st < 0) {
        // The server ends a transaction whose commit or rollback failed (or whose connection is
        // gone); keeping the handle would only make every later detach fail too.
        g.txn.reset();
        return driverFailure(st);
    }
    return wentThrough(st);
}

}  // namespace
}  // namespace dbgate

using namespace dbgate;

extern "C" {

int32_t kxExecuteSQL(const char* sql, int16_t count, const KxValueBinding* bindings) {
    Gateway& g = gateway();
    resetMessages();
    if (int32_t st = beforeStatement(); st < 0) return st;
    if (!sql) sql = "";
    if (count == 0) {
        // Nothing to bind: prepared and run in one round trip.
        const int32_t st = datlib::prepareAndOpen(*g.conn, g.txn.get(), sql, g.stmt, g.columns, g.cursor);
        return st < 0 ? failCall(sqlFailure(st, sql)) : wentThrough(st);
    }
    if (int32_t st = datlib::prepare(*g.conn, g.txn.get(), sql, g.stmt, g.columns); st < 0) return failCall(sqlFailure(st, sql));
    if (int32_t st = datlib::declareCursor(*g.stmt, g.cursor); st < 0) return failCall(sqlFailure(st, sql));
    if (count > 0) {
        if (int32_t st = bindInput(count, nullptr, bindings); st < 0) return failCall(st);
    } else if (count < 0) {
        int32_t st = queueOwn(kTextParameterCount, {std::to_string(count), "0"});
        return failCall(st < 0 ? st : KX_ERR_PARAMETER_COUNT);
    }
    if (int32_t st = datlib::openCursor(*g.cursor, count > 0 ? &g.params : nullptr); st < 0) return failCall(sqlFailure(st, sql));
    g.params.items.clear();
    g.haveParams = false;
    return 0;
}

int32_t kxExecuteSP(const char* name, int16_t count, const KxParameterDefinition* definitions,
                    const KxValueBinding* bindings) {
    Gateway& g = gateway();
    bool split = false;
    if (g.informix && definitions && bindings)
        for (int k = 0; k < count; ++k) split = split || definitions[k].direction == KX_OUT || definitions[k].direction == KX_IN_OUT;
    if (!split) return runProcedure(name, count, definitions, bindings, nullptr);
    std::vector<KxParameterDefinition> inDefs;
    std::vector<KxValueBinding> inBindings;
    std::vector<OutputPlace> outputs;
    try {
        for (int k = 0; k < count; ++k) {
            const KxParameterDefinition& d = definitions[k];
            if (d.direction == KX_IN || d.direction == KX_IN_OUT) {
                KxParameterDefinition copy = d;
                copy.direction = KX_IN;
                inDefs.push_back(copy);
                inBindings.push_back(bindings[k]);
            }
            if (d.direction == KX_OUT || d.direction == KX_IN_OUT) outputs.push_back({d, bindings[k]});
        }
    } catch (const std::bad_alloc&) {
        return KX_ERR_NO_MEMORY;
    }
    return runProcedure(name, static_cast<int16_t>(inDefs.size()), inDefs.data(), inBindings.data(), &outputs);
}

int32_t kxExecuteImmediate(const char* sql) {
    Gateway& g = gateway();
    resetMessages();
    if (int32_t st = beforeStatement(); st < 0) return st;
    std::string copy = sql ? sql : "";
    const int32_t st = datlib::executeImmediate(*g.conn, g.txn.get(), copy);
    return st < 0 ? sqlFailure(st, copy) : wentThrough(st);
}

int32_t kxBind(const KxValueBinding* bindings) { return bindColumns(bindings, nullptr); }

int32_t kxBindSized(const KxValueBinding* bindings, const int32_t* sizes) { return bindColumns(bindings, sizes); }

int32_t kxFetch(void) {
    Gateway& g = gateway();
    // Without a statement there is no row: say so, or a caller reading to the end never stops.
    if (!g.stmt || !g.cursor) return KX_NO_MORE_ROWS;
    if (!g.bound) {
        for (auto& item : g.columns.items) item.data.assign(static_cast<std::size_t>(std::max(item.length, 0)), 0);
    }
    int32_t st = datlib::fetch(*g.cursor, g.columns);
    if (st == datlib::kNoMoreRows) return KX_NO_MORE_ROWS;
    // A row with a value that could not be converted was read all the same: the caller gets its
    // other values, so that it can name the row, and the next fetch reads the row after it.
    const bool unconverted = st == KX_ERR_ROW_NOT_CONVERTED;
    if (st < 0) {
        st = driverFailure(st);
        if (!unconverted || st == KX_ERR_NO_MEMORY) return st;
    }
    if (!g.bound) return st;
    bool cut = false;
    for (std::size_t c = 0; c < g.columns.items.size() && c < g.bindings.size(); ++c) {
        const datlib::Item& item = g.columns.items[c];
        if (item.unconverted) {
            // Nothing of another row may pass for this one's value.
            if (int32_t* ind = indicatorOf(g.bindings[c])) *ind = 1;
            continue;
        }
        const int32_t size = c < g.sizes.size() ? g.sizes[c] : 0;
        if (int32_t r = deliver(item, g.bindings[c], size, "column #", c + 1, cut); r < 0) return r;
    }
    return unconverted ? KX_ERR_ROW_NOT_CONVERTED : cut ? KX_SUCCESS_WITH_INFO : 0;
}

int32_t kxColumnType(int16_t column) {
    Gateway& g = gateway();
    if (!g.stmt || !g.cursor || column < 1 || static_cast<std::size_t>(column) > g.columns.items.size())
        return KX_ERR_PARAMETER_COUNT;
    switch (g.columns.items[static_cast<std::size_t>(column - 1)].type) {
    case datlib::kChar: return KX_FIXED_TEXT;
    case datlib::kVarChar:
    case datlib::kLongVarChar: return KX_TEXT;
    case datlib::kTextBlob: return KX_TEXT_BLOB;
    case datlib::kSmallInt: return KX_INT16;
    case datlib::kInteger: return KX_INT32;
    case datlib::kReal: return KX_FLOAT;
    case datlib::kDouble:
    case datlib::kBigInt: return KX_DOUBLE;  // given to the caller as a double
    case datlib::kDate: return KX_DATE;
    case datlib::kTimestamp: return KX_DATETIME;
    case datlib::kVarBinary: return KX_VAR_BINARY;
    case datlib::kBinary: return KX_BINARY;
    case datlib::kBinaryBlob: return KX_BINARY_BLOB;
    default: return KX_ERR_PARAMETER_COUNT;
    }
}

int32_t kxClose(void) {
    resetMessages();
    return closeStatement();
}

int32_t kxCommit(void) { return endTransaction(true); }
int32_t kxRollback(void) { return endTransaction(false); }

}  // extern "C"
