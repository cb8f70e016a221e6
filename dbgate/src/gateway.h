// The gateway's process-wide state and the helpers its three sources share: the message set with
// the gateway's own texts, collecting driver messages, and the conversions the statements use.
#pragma once

#include "dbgate/dbgate.h"

#include "daycount.h"

#include "datlib/datlib.h"
#include "svclib/cipher.h"
#include "svclib/messageset.h"

#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

namespace dbgate {

// Own message texts, by id.
inline constexpr int kTextNoEntry = 1;
inline constexpr int kTextParameterLength = 2;
inline constexpr int kTextParameterCount = 3;
inline constexpr int kTextNetworkUser = 4;
inline constexpr int kTextIncompleteEntry = 5;
inline constexpr int kTextNotAttached = 6;
inline constexpr int kTextUnknownType = 7;
inline constexpr int kTextCallFailed = 8;
inline constexpr int kTextStatementFailed = 9;
inline constexpr int kTextBadValue = 10;
inline constexpr int kTextCannotDecipher = 11;
inline constexpr int kTextCipherRefused = 12;
inline constexpr int kTextValueCut = 13;
inline constexpr int kTextBufferTooSmall = 14;
inline constexpr int kTextInputCut = 15;

// A procedure call's statement kept for the next call of the same procedure with the same
// parameter directions: the call text, its description and its parameter items are made once.
struct CachedCall {
    std::string name;
    std::vector<int16_t> directions;
    datlib::StatementPtr stmt;
    datlib::Descriptor params;
};

struct Gateway {
    int16_t startCount = 0;
    bool attached = false;
    bool informix = false;
    std::unique_ptr<svclib::MessageSet> messages;
    std::unique_ptr<datlib::Environment> env;
    datlib::ConnectionPtr conn;
    datlib::TransactionPtr txn;
    datlib::StatementPtr stmt;
    datlib::CursorPtr cursor;
    datlib::Descriptor columns;
    datlib::Descriptor params;
    bool haveParams = false;
    bool bound = false;
    std::vector<KxValueBinding> bindings;
    // Bytes each column's buffer holds, as the caller declared them (0: what the column gives).
    std::vector<int32_t> sizes;
    // Places whose cut values were already explained for this statement.
    std::set<std::string> cutExplained;
    // Kept calls, the one used last at the end; they belong to the connection and go with it.
    std::vector<CachedCall> calls;
    int32_t accessCode = datlib::kAccessReadWrite;
    int32_t isolationCode = datlib::kIsolationDefault;
    svclib::CipherContext cipher;
};

Gateway& gateway();
// Drops the statement, its cursor, descriptors and bindings (the driver records go with them).
void forgetStatement(Gateway& g);

// Empties the message set (when there is one).
void resetMessages();
// Puts an own text in front of the set, its "%s" places filled with the values in turn.
// Returns 0, or KX_ERR_NO_MEMORY when the text could not be queued.
int32_t queueOwn(int id, const std::vector<std::string>& values = {});
// Moves the driver's messages to the end of the set; KX_ERR_NO_MEMORY when that failed.
int32_t collectDriverMessages();
// The status a failed driver call ends with, after its messages were collected.
int32_t driverFailure(int32_t status);
// The same for a failed statement: the gateway's own line saying what failed comes first.
int32_t statementFailure(int32_t status, int textId, const std::string& what);
// A statement text as an explanation may show it: its first line, without any of its literals.
std::string shownStatement(const std::string& sql);
// The cipher seed in force (a setting; KX_CIPHER_SEED when not set).
uint32_t cipherSeed();
// A value's enciphered text (KX_ENCIPHERED_LENGTH characters); nothing when the value is too long or
// the context has no key.
std::optional<std::string> encipherText(svclib::CipherContext& cipher, std::string_view plain);
// The value of an enciphered text in either form; nothing when it is refused (changed, of no known
// form, or enciphered under another key).
std::optional<std::string> decipherText(svclib::CipherContext& cipher, std::string_view text);

}  // namespace dbgate
