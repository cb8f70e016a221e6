// Automation errors and the standard texts of the run-time error numbers.
#include "automation/error.h"

namespace automation {

// Carries a run-time error as number, source and description in one exception, and holds the fixed
// text for each known number. Both RaiseError overloads throw: one looks the text up, the other
// takes the caller's description as given. With an empty description, what() falls back to the
// number while the stored description stays empty. The base is built before the description is
// moved into its member, so it still reads the full text.
AutomationError::AutomationError(int32_t number, std::string source, std::string description)
    : std::runtime_error(description.empty() ? "automation error " + std::to_string(number) : description),
      number_(number), source_(std::move(source)), description_(std::move(description)) {}

std::string StandardErrorText(int32_t number) {
    switch (number) {
    case kInvalidProcedureCall: return "Invalid procedure call or argument";
    case kOverflow: return "Overflow";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kTypeMismatch: return "Type mismatch";
    case kFileNotFound: return "File not found";
    case kObjectNotSet: return "Object variable or With block variable not set";
    case kInvalidUseOfNull: return "Invalid use of Null";
    case kObjectRequired: return "Object required";
    case kCannotCreateObject: return "The object cannot be created";
    case kMemberNotSupported: return "Object doesn't support this property or method";
    case kArgumentNotOptional: return "Argument not optional";
    case kWrongArgumentCount: return "Wrong number of arguments or invalid property assignment";
    case kDuplicateKey: return "This key is already associated with an element of this collection";
    // An unlisted number gives an empty text, so raising it without a description leaves only the
    // number in what().
    default: return {};
    }
}

void RaiseError(int32_t number, const std::string& source) {
    throw AutomationError(number, source, StandardErrorText(number));
}

void RaiseError(int32_t number, const std::string& source, const std::string& description) {
    throw AutomationError(number, source, description);
}

} // namespace automation
