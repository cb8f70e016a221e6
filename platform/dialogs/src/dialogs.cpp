// The fallback and scripted hosts and the installed-host switch.
#include "dialogs/dialogs.h"

#include <cstdio>

namespace dialogs {

Answer DefaultAnswer(std::int32_t style) {
  int buttons = style & 7;
  int which = (style & kDefaultButton3) ? 2 : (style & kDefaultButton2) ? 1 : 0;
  static const Answer table[6][3] = {{kOk, kOk, kOk},          {kOk, kCancel, kCancel},   {kAbort, kRetry, kIgnore},
                                     {kYes, kNo, kCancel},     {kYes, kNo, kNo},          {kRetry, kCancel, kCancel}};
  if (buttons > 5) buttons = 0;
  return table[buttons][which];
}

namespace {

const char* AnswerName(Answer a) {
  switch (a) {
    case kOk: return "OK";
    case kCancel: return "Cancel";
    case kAbort: return "Abort";
    case kRetry: return "Retry";
    case kIgnore: return "Ignore";
    case kYes: return "Yes";
    case kNo: return "No";
  }
  return "?";
}

}  // namespace

std::string ShownText(const std::string& text, bool oneLine) {
  const char lineEnd = oneLine ? ' ' : '\n';
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEnd;
    } else if (c == '\n') {
      out += lineEnd;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // U+0080 to U+009F, the second set of control characters (U+009B starts a terminal's commands as
      // ESC [ does): a blank for the character, not for each of its two bytes.
      out += ' ';
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029, the line and paragraph separators: a window lays them out as line breaks, so a
      // cell would show only what stands before one. They are line breaks here too.
      out += lineEnd;
      i += 2;
    } else {
      out += c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
  }
  return out;
}

std::string BoxLines(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    const std::size_t first = part.find_first_not_of(" \r\n"), last = part.find_last_not_of(" \r\n");
    if (first == std::string::npos) continue;
    if (!out.empty()) out += '\r';
    out.append(part, first, last - first + 1);
  }
  return out;
}

std::string LoggingHost::Format(const std::string& text, std::int32_t style, const std::string& title) {
  // A box separates its parts with carriage returns; in a log they become line ends, or a path and
  // the sentence after it would run together.
  std::string out = (title.empty() ? std::string() : "[" + ShownText(title) + "] ") + ShownText(text);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out + "\n  (no window: answered " + AnswerName(DefaultAnswer(style)) + ")\n";
}

Answer LoggingHost::MsgBox(const std::string& text, std::int32_t style, const std::string& title) {
  std::fputs(Format(text, style, title).c_str(), stderr);
  return DefaultAnswer(style);
}

void LoggingHost::PumpMessages() {
  if (pump) pump();
}

Answer ScriptedHost::MsgBox(const std::string& text, std::int32_t style, const std::string& title) {
  shown.push_back({text, style, title});
  if (answers.empty()) return DefaultAnswer(style);
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

namespace {
Host*& Installed() {
  static Host* host = nullptr;
  return host;
}
}  // namespace

void Install(Host* host) { Installed() = host; }

Host& Current() {
  static LoggingHost fallback;
  return Installed() ? *Installed() : fallback;
}

}  // namespace dialogs
