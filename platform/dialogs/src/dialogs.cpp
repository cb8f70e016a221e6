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

Answer LoggingHost::MsgBox(const std::string& text, std::int32_t style, const std::string& title) {
  Answer a = DefaultAnswer(style);
  std::fprintf(stderr, "[%s] %s (answered %d)\n", title.c_str(), text.c_str(), static_cast<int>(a));
  return a;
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
