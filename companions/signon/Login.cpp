// Login: the settings signon edits, their test through the gateway and the replay macro.
#include "Login.h"

#include "modMain.h"

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "dbgate/binding.h"
#include "dialogs/dialogs.h"
#include "files/files.h"

#include <cstring>

namespace signon {

namespace Gateway = dbgate::binding;
using automation::Variant;

namespace {

// Only blanks (0x20) are cut, so tabs and line breaks stay; a text of nothing but blanks finds no
// first character and gives the empty string. For " ab ", b is 1, the last non-blank is at 2, and
// two characters are kept.
std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool Blank(const std::string& s) { return Trimmed(s).empty(); }

// The database kinds the request server is reached with; entries of other kinds are not listed.
constexpr const char* kListedKinds[] = {"LOCAL;CT;", "LOCAL;OR;", "LOCAL;SY;", "LOCAL;IF;", "LOCAL;MS;", "LOCAL;OD;"};

// The field is zeroed first and at most sizeof field.text - 1 bytes are copied, so the text ends
// in a NUL whatever its length; a longer text is cut. DecryptPassword relies on that NUL when it
// measures the field.
void Fill(KxCredentialField& field, const std::string& text, int16_t present, int16_t enciphered) {
    std::memset(&field, 0, sizeof field);
    const size_t n = std::min(text.size(), sizeof field.text - 1);
    std::memcpy(field.text, text.data(), n);
    field.present = present;
    field.enciphered = enciphered;
}

// Section, key and file become literals here, while valueTerm goes in as it stands so that
// ValueTerm can pass the bare 0& as well as a quoted literal. A caller must therefore hand over a
// finished term, not raw text.
std::string SettingLine(const std::string& section, const std::string& key, const std::string& valueTerm,
                        const std::string& file) {
    return "Rc = WritePrivateProfileString(" + MacroLiteral(section) + "," + MacroLiteral(key) + "," + valueTerm + "," +
           MacroLiteral(file) + ")";
}

// 0& reaches WritePrivateProfileString as a null string pointer, which makes it delete the key
// rather than store an empty value.
std::string ValueTerm(const std::string& value) { return Blank(value) ? "0&" : MacroLiteral(value); }

} // namespace

std::string MacroLiteral(const std::string& text) {
    std::string out = "\"";
    bool open = true;  // inside a quoted piece
    for (const char c : text) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // would pass the test for control characters.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            // The opening quote is closed only once for a run of control characters. The text a,
            // CR, LF, b becomes "a" & Chr$(13) & Chr$(10) & "b".
            out += open ? "\" & " : " & ";
            out += "Chr$(" + std::to_string(b) + ")";
            open = false;
            continue;
        }
        if (!open) out += " & \"";
        open = true;
        out += c;
        if (c == '"') out += '"';
    }
    // A text that ends in a control character reopens an empty piece, so the closing quote added
    // below has its partner: a, LF gives "a" & Chr$(10) & "".
    if (!open) out += " & \"";
    return out + "\"";
}

DatabaseEntry NextDatabaseEntry(std::string& list) {
    const size_t nul = list.find('\0');
    // A rest without a NUL counts as the end of the list, just as an empty entry does; in both
    // cases the list is left as it is.
    if (nul == std::string::npos || nul == 0) return {};
    const std::string entry = list.substr(0, nul);
    list.erase(0, nul + 1);
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) return {entry, ""};
    // Only the first "=" divides the entry, so a connection string may contain more of them:
    // "A=LOCAL;x=1" gives "A" and "LOCAL;x=1".
    return {entry.substr(0, eq), entry.substr(eq + 1)};
}

// With "mac;txt" and the template "Macro|*.x;All|*.*" the result is "Macro|*.mac;All|*.*". A
// template without "|" gives no leading text, and one without ";" leaves the result ending in ";".
std::string BuildFilter(const std::string& extensions, const std::string& filterTemplate) {
    const size_t bar = filterTemplate.find('|');
    const size_t semi = filterTemplate.find(';');
    const std::string first = extensions.substr(0, extensions.find(';'));
    return filterTemplate.substr(0, bar == std::string::npos ? 0 : bar + 1) + "*." + first + ";" +
           (semi == std::string::npos ? std::string() : filterTemplate.substr(semi + 1));
}

Login::Login(std::intptr_t windowHandle) : window_(windowHandle) {
    // This label must be read before LoadDatabaseList runs, which makes it the first entry;
    // SetDatabaseName later compares names against it.
    noDatabaseName_ = GetResString(45);
    appInstance_ = automation::CreateObject(GetResString(46));
    corporateFile_ = appInstance_->Get("CorporatedConfigurationFile").ToString();
    productFile_ = appInstance_->Get("RenditionConfigurationFile").ToString();
    env_ = appInstance_->Get("BatcherEnv").ToObject();
    std::string folder = ProgramFolder();
    if (folder.empty() || folder.back() != '/') folder += '/';
    helpFile_ = folder + env_->Get("HelpFileName").ToString();

    alternateSchema_ = env_->Get("AlternatedSchema").ToString();
    databaseName_ = env_->Get("CentralRQDb").ToString();
    if (!databaseName_.empty()) databaseString_ = env_->Get("CentralRQDbConnection").ToString();
    const std::string proxy = env_->Get("ProxyConnection").ToString();
    if (!Blank(proxy)) {
        // The setting is "name:cipher", cut at its first colon, the form save writes. Without a
        // colon the whole text is the name and the login stays empty.
        const size_t colon = proxy.find(':');
        if (colon == std::string::npos) {
            proxyName_ = proxy;
        } else {
            proxyName_ = proxy.substr(0, colon);
            const std::string cipher = proxy.substr(colon + 1);
            if (!Blank(cipher)) proxyLogin_ = DecryptPassword(cipher);
        }
    }
    LoadDatabaseList();
}

// The service objects are released before the gateway stops, env_ ahead of the appInstance_ it
// came from. An exception must not leave a destructor, since that would end the program, hence the
// catch around kxStop.
Login::~Login() {
    env_.reset();
    appInstance_.reset();
    if (gatewayStarted_) {
        try {
            lastStatus_ = Gateway::kxStop();
        } catch (const std::exception&) {
            // A gateway that was started is bound; nothing is left to undo otherwise.
        }
    }
}

// The no-database label always takes index 0, where the dialog falls back when no entry matches.
// The kind is looked for anywhere in the connection string, and the break keeps an entry that
// contains two kinds from being listed twice.
void Login::LoadDatabaseList() {
    entries_.push_back({noDatabaseName_, ""});
    std::string list = env_->Get("DBConnections").ToString();
    for (DatabaseEntry e = NextDatabaseEntry(list); !e.DatabaseName.empty(); e = NextDatabaseEntry(list)) {
        for (const char* kind : kListedKinds) {
            if (e.ConnectionString.find(kind) != std::string::npos) {
                entries_.push_back(e);
                break;
            }
        }
    }
}

// No central database is kept as an empty name, never as the label, because save and MacroText
// test the name for being blank.
void Login::SetDatabaseName(const std::string& name) { databaseName_ = name == noDatabaseName_ ? "" : name; }

void Login::SetOutputName(const std::string& name) {
    if (Blank(name))
        automation::RaiseError(automation::kObjectErrorBase + 1, kTitle, "A file name is required for the macro.");
    outputName_ = name;
}

std::string Login::GetMacroType() const { return env_->Get("MacroType").ToString(); }

std::string Login::EncryptPassword(const std::string& plain) {
    // kxEncrypt takes a writable buffer, so it gets a copy and the caller's password stays
    // unchanged.
    std::string text = plain;
    char out[KX_ENCIPHERED_LENGTH + 1] = {};
    const int32_t status = Gateway::kxEncrypt(text.data(), out);
    // A password that cannot be enciphered is never stored in its place as an empty one.
    if (status != 0)
        automation::RaiseError(automation::kObjectErrorBase + 2, kTitle,
                               status == KX_ERR_PARAMETER_LENGTH
                                   ? "The password is longer than " + std::to_string(KX_CIPHER_PLAIN_MAX) + " characters."
                                   : "The password cannot be enciphered (" + std::to_string(status) + ").");
    return out;
}

std::string Login::DecryptPassword(const std::string& cipher) {
    KxCredentialField field;
    Fill(field, cipher, 1, 1);
    // The text ends at its NUL; the blanks after it fill the field as the gateway's callers leave it.
    const size_t end = std::strlen(field.text) + 1;
    // Fill guarantees a NUL inside the field, so end is at most sizeof field.text and the length
    // given here cannot wrap below zero.
    std::memset(field.text + end, ' ', sizeof field.text - end);
    char out[256] = {};
    // A failed decipherment gives an empty password instead of an error, so the constructor can go
    // on reading the other settings.
    if (Gateway::kxDecrypt(out, &field, Gateway::CipherSeed()) != 0) return {};
    return out;
}

// "joe^pw;LOCAL;OR;" becomes "joe^?", the cipher and ";LOCAL;OR;". Only the part before the first
// ";" is searched for the caret. An entry with no user, no caret or no password comes back
// unchanged, as does one whose password starts with "?", the mark of one already enciphered.
std::string Login::WithEncipheredPassword(const std::string& entry) {
    if (entry.empty() || entry[0] == ';') return entry;
    const size_t end = entry.find(';');
    const std::string user = entry.substr(0, end);
    const size_t caret = user.find('^');
    if (caret == std::string::npos) return entry;
    const std::string password = user.substr(caret + 1);
    if (password.empty() || password[0] == '?') return entry;
    return user.substr(0, caret + 1) + "?" + EncryptPassword(password) +
           (end == std::string::npos ? std::string() : entry.substr(end));
}

void Login::save() {
    env_->Let("CentralRQDB", Variant(databaseName_));
    std::string proxy = proxyName_;
    if (!Blank(proxyName_) && !Blank(proxyLogin_)) proxy = proxyName_ + ":" + EncryptPassword(proxyLogin_);
    // Without a central database the proxy setting is written empty, even when a proxy name is
    // still held here.
    env_->Let("ProxyConnection", Variant(Blank(databaseName_) ? std::string() : proxy));
    env_->Let("AlternatedSchema", Variant(alternateSchema_));
    // The configuration service only holds a schema it is given; the scheduler reads it from the file.
    env_->Call("SaveSetting", {Variant("Scheduler"), Variant("Schema"), Variant(Trimmed(alternateSchema_)), Variant(true)});
}

std::string Login::MacroText() {
    std::string proxy = proxyName_;
    if (!proxyName_.empty()) proxy += ":";
    if (!Blank(proxyLogin_)) proxy += EncryptPassword(proxyLogin_);
    // The order of the lines counts: the Declare stands before sub main, and the setting lines
    // follow "on error goto errhandler" so that a failure in them jumps to the label. The first
    // Declare begins with an apostrophe and is only a comment in the macro.
    std::vector<std::string> lines = {
        "option explicit",
        "'Declare Function WritePrivateProfileString Lib \"kernel32\" Alias     \"WritePrivateProfileStringA\" "
        "(ByVal lpApplicationName As String,     ByVal lpKeyName As Any, ByVal lpString As Any, ByVal lpFileName As "
        "String) As Long",
        "Declare Function WritePrivateProfileString Lib \"Kernel\" (ByVal lpApplicationName As String, ByVal lpKeyName "
        "As Any, ByVal lpString As Any, ByVal lplFileName As String) As Integer",
        "sub main ()",
        "Dim rc as long",
        "on error goto errhandler",
        SettingLine("Scheduler", "REQDB", ValueTerm(databaseName_), productFile_),
    };
    // With no database chosen there is no key to write under "Databases", so the line is left out,
    // and the REQDB line above carries 0&.
    if (!Blank(databaseName_))
        lines.push_back(
            SettingLine("Databases", databaseName_, MacroLiteral(WithEncipheredPassword(databaseString_)), productFile_));
    lines.push_back(SettingLine("Scheduler", "PROXY", ValueTerm(proxy), productFile_));
    lines.push_back(SettingLine("Scheduler", "Schema", ValueTerm(alternateSchema_), productFile_));
    for (const char* tail : {"exit sub", "errhandler:", "end sub"}) lines.push_back(tail);
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

void Login::Create() {
    // Saving comes first, so an exception from it leaves an existing macro file untouched.
    save();
    // The macro carries the connection entries and enciphered passwords: it is kept from other users.
    files::replaceFile(outputName_, MacroText(), files::Holds::Secret);
}

// Repeated calls start the gateway once. A failed start leaves gatewayStarted_ false, so the next
// test tries again and the destructor does not call kxStop. Callers learn the outcome from that
// flag, as nothing is returned.
void Login::StartGateway() {
    if (gatewayStarted_) return;
    const int32_t status = Gateway::kxStart(kTitle, ProgramFolder().c_str(), corporateFile_.c_str(), window_);
    if (status != 0) {
        lastStatus_ = status;
        dialogs::MsgBox(GetResString(41), dialogs::kCritical, kTitle);
        return;
    }
    gatewayStarted_ = true;
}

void Login::TestAttach() {
    if (proxyName_.empty()) {
        dialogs::MsgBox(GetResString(42), dialogs::kCritical, kTitle);
        return;
    }
    KxCredentialField user, password;
    Fill(user, proxyName_, 1, 0);
    // An empty login is passed as not present rather than as an empty password; both fields are
    // marked as not enciphered because they hold clear text.
    Fill(password, proxyLogin_, proxyLogin_.empty() ? 0 : 1, 0);
    StartGateway();
    if (!gatewayStarted_) return;
    // The entry is looked up where the scheduler looks it up, in the file the list of databases comes
    // from, so that the test tries the connection the scheduler will make.
    lastStatus_ = Gateway::kxAttach(kTitle, ProgramFolder().c_str(), corporateFile_.c_str(), corporateFile_.c_str(),
                                    window_, databaseName_.c_str(), &user, &password);
    std::memset(&password, 0, sizeof password);
    if (lastStatus_ != 0) {
        // The gateway's own explanation says what stopped the connection (no such entry, a refused
        // login, a server that cannot be reached); without it the user could only guess.
        std::string text = GetResString(43);
        char line[1024];
        // Lines are fetched until kxExplain returns zero or less, and at most 16 of them, so the
        // loop ends and the message box stays of a bounded size.
        for (int i = 0; i < 16 && Gateway::kxExplain(line, sizeof line) > 0; ++i) text += "\r\n" + std::string(line);
        dialogs::MsgBox(text, dialogs::kExclamation, kTitle);
        return;
    }
    dialogs::MsgBox(GetResString(44), dialogs::kOkOnly, kTitle);
    // After a successful attach LastStatus therefore reports the result of the detach, which
    // happens only once the user has closed the message box.
    lastStatus_ = Gateway::kxDetach();
}

} // namespace signon
