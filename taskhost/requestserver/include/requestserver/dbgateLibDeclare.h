// How the request-server records speak to the gateway: the value forms they keep (numbers and texts
// each with a null indicator), the parameter list of one stored-procedure call, the naming of the
// server's procedures by database type, and the failure path every record shares. The gateway's
// functions themselves are bound by name in the foundation (foundation/Gateway.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "dbgate/dbgate.h"

namespace taskhost::rq {

// Null indicators: 0 the field holds a value, 1 it is NULL (the gateway writes other non-zero
// values back for NULL outputs).
constexpr std::int32_t kValue = 0;
constexpr std::int32_t kNull = 1;

// The one indicator of every non-nullable value that lives in a local copy of a saving operation
// (client, user, batch and command identifiers). Only the first call of a segmented command sets
// it to 1, for that call.
std::int32_t& SharedPresentIndicator();

// A number with its null indicator.
template <class T>
struct Nullable {
  T value{};
  std::int32_t ind = kNull;
  void Set(T v) {
    value = v;
    ind = kValue;
  }
  bool IsNull() const { return ind != kValue; }
};

// The number of characters of a UTF-8 text (a byte that starts no character counts as one).
std::size_t CharCount(const std::string& text);
// The text cut after its first `chars` characters.
std::string FirstChars(const std::string& text, std::size_t chars);

// Texts read from the server, counted as a server counts them: a server of EUC_JIS_2004 keeps a kana
// and its sound mark, a letter and its accent, two tone letters, as one character, so such a mark
// joins the character before it (one mark at the most). A cut never parts them.
std::string FirstServerChars(const std::string& text, std::size_t chars);
// At most `chars` characters of UTF-8 from the start of `text`, never ending between two characters a
// server may keep as one (a letter and its mark), whose second alone may be no character of the server.
std::string FirstWholeChars(const std::string& text, std::size_t chars);
// The most bytes one such character takes in UTF-8 (a kana of three and its mark of three): a buffer
// of n characters of the server has room for n times as many.
constexpr std::size_t kLongestServerCharacter = 6;

// Refuses a text holding a NUL character (code 0) with the message (whose ^1 is how many characters
// come before it): every text the request server is sent ends there, so it would keep only the text
// before it. Nothing is sent.
void RefuseNul(const std::string& text, std::int16_t message, const char* source);

// A text kept in a fixed buffer of N characters: the text's bytes, then zero bytes to the end. The
// bytes are room for N characters of any width and a closing zero, so every reader finds the end
// of the text within the buffer; the gateway reads at most a parameter's length in characters.
template <std::size_t N>
struct TextBuffer {
  std::array<char, 4 * N + 1> bytes{};
  std::int32_t ind = kNull;
  // Stores the text; one of more than N characters raises 9, one holding a NUL message 1204, and
  // either changes nothing.
  void Put(const std::string& text);
  void PutValue(const std::string& text) {
    Put(text);
    ind = kValue;
  }
  std::string Get() const { return std::string(bytes.data(), ::strnlen(bytes.data(), bytes.size())); }
  bool IsNull() const { return ind != kValue; }
};

[[noreturn]] void RaiseSubscript(const char* source);

template <std::size_t N>
void TextBuffer<N>::Put(const std::string& text) {
  if (text.size() >= bytes.size() || CharCount(text) > N) RaiseSubscript("TextBuffer");
  RefuseNul(text, 1204, "TextBuffer");
  std::memcpy(bytes.data(), text.data(), text.size());
  std::memset(bytes.data() + text.size(), 0, bytes.size() - text.size());
}

// Whether a text is empty once the blanks around it are gone.
bool BlankText(const std::string& text);

// The parameter list of one stored-procedure call, in the gateway's two contiguous arrays. The
// arrays and every bound field must stay in place until Execute returns.
class ParameterList {
 public:
  // Adds the next parameter; variable text becomes fixed text on a CT request server, whose
  // procedures take blank-padded texts.
  void SetParameterDefinition(std::int16_t type, std::int16_t length, std::int16_t nullable, std::int16_t direction);
  // Adds the next parameter exactly as given.
  void SetDefinitionAsIs(std::int16_t type, std::int16_t length, std::int16_t nullable, std::int16_t direction);
  // Binds the last added parameter to its indicator and data.
  void SetValueBinding(std::int32_t* indicator, const void* data);
  // Both at once.
  void Add(std::int16_t type, std::int16_t length, std::int16_t nullable, std::int16_t direction,
           std::int32_t* indicator, const void* data) {
    SetParameterDefinition(type, length, nullable, direction);
    SetValueBinding(indicator, data);
  }
  std::int16_t Count() const { return static_cast<std::int16_t>(definitions_.size()); }
  const KxParameterDefinition* Definitions() const { return definitions_.data(); }
  const KxValueBinding* Bindings() const { return bindings_.data(); }
  KxParameterDefinition& Definition(std::size_t k) { return definitions_.at(k); }

 private:
  std::vector<KxParameterDefinition> definitions_;
  std::vector<KxValueBinding> bindings_;
};

// The server's name of a batch procedure on the attached request server: "OR" under
// DatabasePrefix and "KXBATCH.", the other server types under both prefixes; "" for a database
// type that is no server type.
std::string ProcedureName(const std::string& procedure);

// The status of a call to a database type without the server's procedures: nothing was sent.
constexpr std::int32_t kNoProcedures = -3016;

// Runs the procedure, named by ProcedureName, with the first `count` parameters of the list (all
// when negative), with the busy pointer shown around the call. Returns the gateway's status, or
// kNoProcedures.
std::int32_t Execute(const std::string& procedure, const ParameterList& list, int count = -1);

// The error description a failed call leaves for the request-error list: the record's own, else
// for kNoProcedures the text that says so, else none.
std::string Pending(std::int32_t status, const std::string& own = {});

// The failure path of a record: the request-error list gets the context, the pending error's
// description (when `pending` is not empty it becomes that description first) and the gateway's
// explanations; then, when asked, the transaction is rolled back; then the automation error
// object-error base + `offset` is raised with `description`.
[[noreturn]] void Fail(const std::string& context, const std::string& pending, bool rollback,
                       const std::string& description, std::int32_t offset = 1);
// A refusal that records nothing and rolls nothing back (a property put).
[[noreturn]] void Refuse(const std::string& source, const std::string& description, std::int32_t offset = 1);
// Refusal with a message text as description, recorded in the request-error list with a context.
[[noreturn]] void RefuseMessage(std::int16_t message, const std::string& context, std::int32_t offset = 1);

// A number for a context text: "" for NULL, else the decimal number.
std::string NumberText(std::int32_t value, std::int32_t indicator);

}  // namespace taskhost::rq
