// The gateway's environment: start and stop, the one connection (attach through a "Databases"
// entry of a profile file, detach), the message set with the gateway's own texts, and kxExplain.
#include "gateway.h"
#include "utf8/characters.h"

#include "profile/profile.h"
#include "svclib/services.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dbgate {
namespace {

const char* ownText(int id) {
    switch (id) {
    case kTextNoEntry: return "There is no database entry associated with the name '%s'";
    case kTextParameterLength: return "The length of parameter #%s is less than or equal to zero.";
    case kTextParameterCount:
        return "The number of supplied parameter values (%s) does not match the number defined by the database (%%s).";
    case kTextNetworkUser: return "A network error has occurred while attempting to obtain the network userid.";
    case kTextIncompleteEntry:
        return "The database entry '%s' needs a location, a database kind and a connect string, separated by ';'.";
    case kTextNotAttached: return "The gateway is not attached to a database.";
    case kTextUnknownType: return "Parameter #%s has an unknown value type code.";
    case kTextCallFailed: return "The call of the procedure '%s' failed.";
    case kTextStatementFailed: return "The statement failed: %s";
    case kTextCannotDecipher:
        return "The enciphered user name or password for the database '%s' cannot be deciphered: no cipher secret can be read.";
    case kTextBadValue: return "The value of parameter #%s cannot be given to the database: %s";
    case kTextCipherRefused:
        return "The enciphered user name or password for the database '%s' is refused: it was changed, or "
               "enciphered under another cipher secret or seed.";
    case kTextValueCut: return "The value of %s was longer than the %s bytes of its buffer and was cut to fit.";
    case kTextBufferTooSmall: return "The buffer of column #%s holds %s bytes, too few for its value of %s bytes.";
    case kTextInputCut: return "The value of parameter #%s was longer than its %s characters and was cut to them.";
    default: return nullptr;
    }
}

// One formatting pass: "%%" becomes "%", the first "%s" of the template becomes the value. Only the
// template's own fragments are scanned, so a "%" inside an inserted value is never taken as a place.
struct Fragment {
    std::string text;
    bool inserted;
};

void formatPass(std::vector<Fragment>& fragments, const std::string& value) {
    std::vector<Fragment> out;
    bool placed = false;
    for (auto& p : fragments) {
        if (p.inserted) {
            out.push_back(std::move(p));
            continue;
        }
        std::string lit;
        for (std::size_t i = 0; i < p.text.size(); ++i) {
            if (p.text[i] == '%' && i + 1 < p.text.size()) {
                if (p.text[i + 1] == '%') {
                    lit += '%';
                    ++i;
                    continue;
                }
                if (p.text[i + 1] == 's' && !placed) {
                    out.push_back({std::move(lit), false});
                    lit.clear();
                    out.push_back({value, true});
                    placed = true;
                    ++i;
                    continue;
                }
            }
            lit += p.text[i];
        }
        out.push_back({std::move(lit), false});
    }
    fragments = std::move(out);
}

void trimField(KxCredentialField& f, std::string& value) {
    std::size_t n = strnlen(f.text, sizeof f.text);
    while (n > 0 && f.text[n - 1] == ' ') --n;
    if (n < sizeof f.text) f.text[n] = '\0';
    value.assign(f.text, n);
}

// A value for a "%s" place of a connect string. Every quote, backslash and blank is escaped, which
// keeps it one value wherever the place stands (inside the entry's quotes, inside a word); where
// the place begins a value it is quoted as well, so that an empty one stays a value. In URI form it
// is percent-encoded. Either way a user name or password cannot add or change other settings.
std::string connectValue(const std::string& v, bool uri, bool startsValue) {
    std::string out;
    if (uri) {
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned char c : v) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
    if (startsValue) out += '\'';
    for (char c : v) {
        if (c == '\'' || c == '\\' || std::isspace(static_cast<unsigned char>(c))) out += '\\';
        out += c;
    }
    if (startsValue) out += '\'';
    return out;
}

// True when a "%s" place follows "key=" (blanks allowed between), so the value begins there.
bool startsValue(const std::string& before) {
    std::size_t i = before.find_last_not_of(" \t\r\n");
    return i != std::string::npos && before[i] == '=';
}

std::string formatConnect(const std::string& tmpl, const std::vector<std::string>& values) {
    bool uri = tmpl.rfind("postgresql://", 0) == 0 || tmpl.rfind("postgres://", 0) == 0;
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
            if (tmpl[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (tmpl[i + 1] == 's' && next < values.size()) {
                out += connectValue(values[next++], uri, startsValue(out));
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

struct Entry {
    bool hasUser = false;
    std::string user;
    std::string location;
    std::string kind;
    std::string connect;
};

// Reads the value of the entry; KX_ERR_NO_DATABASE_ENTRY (queued) when there is none.
int32_t readEntry(const char* iniFile, const char* dbName, std::string& value) {
    std::string name = dbName ? dbName : "";
    std::optional<std::string> v;
    if (iniFile && *iniFile && !name.empty()) v = profile::readEntry("Databases", name, iniFile);
    if (!v || v->empty() || *v == "No Entry") {
        int32_t st = queueOwn(kTextNoEntry, {name});
        return st < 0 ? st : KX_ERR_NO_DATABASE_ENTRY;
    }
    value = std::move(*v);
    return 0;
}

// Splits "user;location;kind;connect" (user left out when the value begins with ";"); runs of
// separators count as one, and the connect string keeps its own separators.
bool splitEntry(const std::string& value, Entry& e) {
    std::size_t i = 0;
    auto field = [&](std::string& out) {
        while (i < value.size() && value[i] == ';') ++i;
        std::size_t at = value.find(';', i);
        out = value.substr(i, at == std::string::npos ? std::string::npos : at - i);
        i = at == std::string::npos ? value.size() : at;
        return !out.empty();
    };
    e.hasUser = !value.empty() && value[0] != ';';
    if (e.hasUser) field(e.user);
    if (!field(e.location) || !field(e.kind)) return false;
    while (i < value.size() && value[i] == ';') ++i;
    e.connect = value.substr(i);
    return !e.connect.empty();
}

void clearField(KxCredentialField* f) {
    if (!f) return;
    std::memset(f->text, 0, sizeof f->text);
    f->present = 0;
    f->enciphered = 0;
}

void fillField(KxCredentialField* f, std::string part) {
    if (!f) return;
    f->present = 1;
    if (!part.empty() && part[0] == '?') {
        f->enciphered = 1;
        part.erase(0, 1);
    }
    std::size_t n = std::min(part.size(), sizeof f->text - 1);
    std::memcpy(f->text, part.data(), n);
    f->text[n] = '\0';
}

void endEnvironment(Gateway& g) {
    forgetStatement(g);
    g.calls.clear();
    g.txn.reset();
    g.conn.reset();
    g.attached = false;
    g.informix = false;
}

}  // namespace

Gateway& gateway() {
    static Gateway g;
    return g;
}

void forgetStatement(Gateway& g) {
    g.cursor.reset();
    g.stmt.reset();
    g.params.items.clear();
    g.haveParams = false;
    g.columns.items.clear();
    g.bindings.clear();
    g.sizes.clear();
    g.cutExplained.clear();
    g.bound = false;
}

void resetMessages() {
    if (auto& m = gateway().messages) m->reset();
}

int32_t queueOwn(int id, const std::vector<std::string>& values) {
    Gateway& g = gateway();
    const char* text = ownText(id);
    if (!text || !g.messages) return 0;  // a text that cannot be loaded is simply not queued
    std::vector<Fragment> fragments{{std::string(text).substr(0, 255), false}};
    for (const auto& v : values) formatPass(fragments, v);
    std::string full;
    for (const auto& p : fragments) full += p.text;
    g.messages->push(full);
    return g.messages->status() == svclib::MessageSet::kFailed ? KX_ERR_NO_MEMORY : 0;
}

int32_t collectDriverMessages() {
    Gateway& g = gateway();
    if (!g.env || !g.messages) return 0;
    std::string text;
    for (;;) {
        int32_t st = g.env->nextMessage(text);
        if (st == datlib::kErrNoMemory) return KX_ERR_NO_MEMORY;
        if (st != 0 || text.empty()) return 0;
        g.messages->addLast(text);
        if (g.messages->status() == svclib::MessageSet::kFailed) return KX_ERR_NO_MEMORY;
    }
}

int32_t driverFailure(int32_t status) {
    return collectDriverMessages() == KX_ERR_NO_MEMORY ? KX_ERR_NO_MEMORY : status;
}

int32_t statementFailure(int32_t status, int textId, const std::string& what) {
    int32_t st = driverFailure(status);
    if (st == KX_ERR_NO_MEMORY) return st;
    return queueOwn(textId, {what}) < 0 ? KX_ERR_NO_MEMORY : st;
}

std::string shownStatement(const std::string& sql) {
    // Statement texts can be long; the first line and 200 characters say which one it was. No
    // literal goes with it: a statement that sets a password must not leave it in an error log. The
    // cut falls between two characters, and bytes that are no UTF-8 are shown by their values, as in
    // every other explanation.
    std::string masked = datlib::maskLiterals(sql);
    // Blanks and line ends after the statement leave nothing of it out.
    masked.erase(std::min(masked.size(), masked.find_last_not_of(" \t\r\n") + 1));
    std::string line = masked.substr(0, masked.find('\n'));
    line.erase(std::min(line.size(), line.find_last_not_of(" \t\r") + 1));
    std::string shown(utf8::FirstCharacters(line, 200));
    // A cut (after 200 characters, or after the first line) says so, or the reader takes the start
    // for the whole statement.
    const bool cut = shown.size() < masked.size();
    shown = datlib::escapeStrayBytes(std::move(shown));
    return cut ? shown + "\u2026" : shown;
}

uint32_t cipherSeed() {
    std::string v;
    if (const char* e = std::getenv("DBGATE_CIPHER_SEED"); e && *e) v = e;
    else v = profile::readEntry(svclib::kCipherSection, "Seed", "", svclib::kSettingsFile);
    if (v.empty()) return KX_CIPHER_SEED;
    char* end = nullptr;
    unsigned long long s = std::strtoull(v.c_str(), &end, 0);
    if (end == v.c_str() || *end != '\0' || s > 0xFFFFFFFFull) return KX_CIPHER_SEED;
    return static_cast<uint32_t>(s);
}

}  // namespace dbgate

using namespace dbgate;

extern "C" {

int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, intptr_t hwnd) {
    Gateway& g = gateway();
    if (g.startCount > 0) {
        ++g.startCount;
        return 0;
    }
    svclib::ServicesStart start{appName ? appName : "", appPath ? appPath : "", servicesArg ? servicesArg : ""};
    if (int32_t st = svclib::servicesProcessInitialize(start); st < 0) {
        svclib::servicesProcessTerminate(0);
        return st;
    }
    try {
        if (!g.messages) g.messages = svclib::talMessageSetCreateNLS("SRVCMSGS");
        if (!g.messages || g.messages->status() != 0) throw std::bad_alloc();
        g.env = std::make_unique<datlib::Environment>();
    } catch (const std::bad_alloc&) {
        g.env.reset();
        g.messages.reset();
        svclib::servicesProcessTerminate(0);
        return KX_ERR_NO_MEMORY;
    }
    datlib::Options options;
    options.state = 1;
    options.window = hwnd;
    options.letter = 'L';
    options.state = 5;
    if (int32_t st = g.env->initialize(options); st < 0) {
        st = driverFailure(st);
        g.env.reset();
        svclib::servicesProcessTerminate(0);
        return st;
    }
    // Without a cipher secret the gateway still runs; only enciphered texts are refused.
    svclib::deInitialize(cipherSeed(), g.cipher);
    g.startCount = 1;
    return 0;
}

int32_t kxStop(void) {
    Gateway& g = gateway();
    int32_t driverResult = 0;
    if (g.startCount > 0 && --g.startCount == 0) {
        endEnvironment(g);
        if (g.env) driverResult = g.env->end();
        g.env.reset();
        g.messages.reset();
    }
    int32_t services = svclib::servicesProcessTerminate(0);
    return services != 0 ? services : driverResult;
}

int32_t kxAttach(const char* appName, const char* appPath, const char* servicesArg, const char* iniFile, intptr_t hwnd,
                 const char* dbName, KxCredentialField* user, KxCredentialField* password) {
    Gateway& g = gateway();
    resetMessages();
    if (g.startCount <= 0) {
        if (int32_t st = kxStart(appName, appPath, servicesArg, hwnd); st < 0) return st;
    }
    if (g.attached) {
        if (int32_t st = kxDetach(); st < 0) return st;
    }
    std::string value;
    if (int32_t st = readEntry(iniFile, dbName, value); st < 0) return st;
    Entry e;
    if (!splitEntry(value, e)) {
        int32_t st = queueOwn(kTextIncompleteEntry, {dbName});
        return st < 0 ? st : KX_ERR_NO_DATABASE_ENTRY;
    }
    g.informix = e.kind.compare(0, 2, "IF") == 0;

    std::string connect = e.connect;
    bool userGiven = user && user->present;
    bool passwordGiven = password && password->present;
    if (userGiven || passwordGiven) {
        std::string userText, passwordText;
        if (user) trimField(*user, userText);
        if (password) trimField(*password, passwordText);
        uint32_t seed = cipherSeed();
        bool unreadable = false, refused = false;
        auto plain = [seed, &g, &unreadable, &refused](const KxCredentialField* f, std::string text) {
            if (!f || !f->enciphered) return text;
            char out[256] = {0};
            int32_t st = kxDecrypt(out, f, static_cast<int32_t>(seed));
            unreadable = unreadable || !g.cipher.ready;
            refused = refused || st < 0;
            std::string p(out);
            std::memset(out, 0, sizeof out);
            return p;
        };
        userText = plain(user, userText);
        // A password that is not given counts as empty, whatever its text holds.
        passwordText = passwordGiven ? plain(password, passwordText) : std::string();
        if (unreadable || refused) {
            // An empty user name would quietly attach as this process's own account: refuse instead.
            std::fill(passwordText.begin(), passwordText.end(), '\0');
            int32_t st = queueOwn(unreadable ? kTextCannotDecipher : kTextCipherRefused, {dbName});
            return st < 0 ? st : datlib::kErrConnect;
        }
        connect = userGiven ? formatConnect(e.connect, {userText, passwordText}) : formatConnect(e.connect, {passwordText});
        std::fill(passwordText.begin(), passwordText.end(), '\0');
    }
    g.calls.clear();
    int32_t st = datlib::attach(*g.env, dbName, connect, e.kind, g.conn);
    std::fill(connect.begin(), connect.end(), '\0');
    if (st < 0) return driverFailure(st);

    static const std::vector<unsigned char> items{1, 2, 3, 4, 5, 17, 29, 44};
    std::vector<unsigned char> answers;
    if (st = datlib::databaseInfo(*g.conn, items, answers); st < 0) {
        // Let go of the connection without emptying the set: the explanation is the caller's.
        st = driverFailure(st);
        datlib::detach(g.conn);
        return st;
    }
    auto answer = [&](unsigned char id) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == id) return answers[i];
        return static_cast<unsigned char>(0);
    };
    g.accessCode = answer(29) ? datlib::kAccessReadWrite : datlib::kAccessReadOnly;
    if (answer(44)) g.isolationCode = datlib::kIsolationSnapshot;
    else if (answer(3) == 1) g.isolationCode = datlib::kIsolationReadCommitted;
    else if (answer(4) == 1) g.isolationCode = datlib::kIsolationRepeatableRead;
    else if (answer(5) == 1) g.isolationCode = datlib::kIsolationSerializable;
    else if (answer(17) == 1) g.isolationCode = datlib::kIsolationSerializableStrict;
    else if (answer(2) == 1) g.isolationCode = datlib::kIsolationReadUncommitted;
    else g.isolationCode = datlib::kIsolationDefault;
    g.attached = true;
    return 0;
}

int32_t kxAttachInfo(int32_t, int32_t, const char* iniFile, int32_t, const char* dbName, KxCredentialField* userOut,
                     KxCredentialField* passwordOut) {
    resetMessages();
    clearField(userOut);
    clearField(passwordOut);
    std::string value;
    if (int32_t st = readEntry(iniFile, dbName, value); st < 0) return st;
    if (value[0] == ';') return 0;
    std::string field = value.substr(0, value.find(';'));
    // Separators at the start count for nothing: "^pw" gives "pw" as the user part.
    std::size_t i = field.find_first_not_of('^');
    if (i == std::string::npos) return 0;
    std::size_t at = field.find('^', i);
    fillField(userOut, field.substr(i, at == std::string::npos ? std::string::npos : at - i));
    if (at != std::string::npos) {
        std::size_t j = field.find_first_not_of('^', at);
        if (j != std::string::npos) {
            std::size_t end = field.find('^', j);
            fillField(passwordOut, field.substr(j, end == std::string::npos ? std::string::npos : end - j));
        }
    }
    return 0;
}

int32_t kxDetach(void) {
    Gateway& g = gateway();
    resetMessages();
    if (!g.conn) {
        g.attached = false;
        return 0;
    }
    if (g.txn) {
        if (int32_t st = kxCommit(); st < 0) return st;
    }
    forgetStatement(g);
    g.calls.clear();
    if (int32_t st = datlib::detach(g.conn); st < 0) return driverFailure(st);
    g.attached = false;
    return 0;
}

int32_t kxExplain(char* buffer, int16_t size) {
    Gateway& g = gateway();
    if (!g.messages) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    // A buffer with no room for a character gets nothing, and the text waits for a real one.
    if (!buffer || size <= 1) {
        if (buffer && size == 1) buffer[0] = '\0';
        return 0;
    }
    std::string text = g.messages->pop();
    int32_t status = g.messages->status();
    if (status == svclib::MessageSet::kFailed) return KX_ERR_NO_MEMORY;
    if (status != svclib::MessageSet::kOk) {
        buffer[0] = '\0';
        return 0;
    }
    // A text longer than the buffer is cut between two characters, and the cut is marked with an
    // ellipsis where one fits, so that the reader never takes the start for the whole.
    const auto room = static_cast<std::size_t>(size) - 1;
    static const std::string kEllipsis = "\u2026";
    if (text.size() > room) {
        if (room >= kEllipsis.size()) text = text.substr(0, utf8::CutBefore(text, room - kEllipsis.size())) + kEllipsis;
        else text.erase(utf8::CutBefore(text, room));
    }
    const std::size_t n = text.size();
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

}  // extern "C"
