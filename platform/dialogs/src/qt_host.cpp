// Message boxes, busy pointer, pump, beep and folder choice over Qt.
#include "dialogs/qt_host.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dialogs {

namespace {

const char* Named(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v ? v : nullptr;
}

// What every platform plugin declares it offers.
constexpr const char* kPlatformInterface = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

bool IsWayland(const QString& platform) { return platform.startsWith(QLatin1String("wayland")); }

// The platforms Qt tries, in its order, until one starts: QT_QPA_PLATFORM's list (entries apart by ";",
// each with options after a ":"), else Wayland where the session says it is one, then X. Qt ends the
// process when none of them starts.
QStringList PlatformsQtTries() {
  QStringList out;
  if (const char* list = Named("QT_QPA_PLATFORM")) {
    for (const QString& entry : QString::fromLocal8Bit(list).split(';', Qt::SkipEmptyParts)) {
      const QStringList parts = entry.split(':', Qt::SkipEmptyParts);
      if (!parts.isEmpty()) out << parts.first().toLower();
    }
    return out;
  }
  // A session that says it is X is taken as one whatever else is set; a Wayland one on GNOME is taken
  // as one only when WAYLAND_DISPLAY is set too; otherwise a WAYLAND_DISPLAY that is set at all (even to
  // nothing) puts Wayland first.
  const QByteArray session = qgetenv("XDG_SESSION_TYPE");
  const bool gnome = qgetenv("XDG_CURRENT_DESKTOP").toLower().contains("gnome") ||
                     qgetenv("XDG_SESSION_DESKTOP").toLower().contains("gnome");
  const bool waylandSet = std::getenv("WAYLAND_DISPLAY") != nullptr;
  bool wayland = waylandSet;
  if (session == "x11") wayland = false;
  else if (session == "wayland") wayland = waylandSet || !gnome;
  if (wayland) out << QStringLiteral("wayland");
  out << QStringLiteral("xcb");
  return out;
}

// The socket a local X display (":N", ":N.S" or "unix:N") listens on while its server is there; "" for
// one on another host.
std::string XSocketPath(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
  return "/tmp/.X11-unix/X" + number;
}

// How long the X display the check opens has to answer. A server answers a connection's setup in
// milliseconds; one that takes the connection and then says nothing (a hung server, a forwarding whose
// far end is gone) would keep the connection waiting for ever, and with it the start of a program that
// blocks its ending signals until its loop runs: a scheduler the bus started would never serve.
constexpr std::chrono::seconds kXAnswerLimit{3};

// One look at an X display, made on a thread of its own so that the program waits no longer than the
// limit. A look given up on is left to end when the server answers or the program ends; the connection
// it may still get is then closed, never kept.
struct XLook {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false, abandoned = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;  // the screen the display's name asks for (".S", 0 without)
};

// The display's name without the screen it asks for (":0.1" -> ":0").
std::string WithoutScreen(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  const std::size_t dot = colon == std::string::npos ? std::string::npos : display.find('.', colon);
  return dot == std::string::npos ? display : display.substr(0, dot);
}

void LookAt(const std::shared_ptr<XLook>& look, const std::string& display) {
  // The display itself is asked, and the screen its name asks for is compared with the server's roots
  // afterwards: a newer X library refuses a connection for a screen the server does not have, and the
  // server, left by its last client, then starts afresh and turns the next connection away.
  int screen = 0, number = 0;
  char* host = nullptr;
  if (!xcb_parse_display(display.c_str(), &host, &number, &screen)) screen = 0;
  std::free(host);
  const std::string whole = WithoutScreen(display);
  // A server with no other client, while it starts afresh after another program left it, turns
  // connections away: one whose socket is there is asked again for up to a second; one whose socket is
  // gone is gone.
  const std::string socket = XSocketPath(display);
  xcb_connection_t* c = nullptr;
  for (int attempt = 0;; ++attempt) {
    c = xcb_connect(whole.c_str(), nullptr);
    if (xcb_connection_has_error(c) == 0) break;
    xcb_disconnect(c);
    c = nullptr;
    std::error_code ec;
    if (attempt >= 20 || socket.empty() || !std::filesystem::exists(socket, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::lock_guard<std::mutex> lock(look->mutex);
  if (look->abandoned) {
    if (c) xcb_disconnect(c);
    return;
  }
  look->connection = c;
  look->screen = screen;
  look->finished = true;
  look->done.notify_one();
}

enum class XAnswer { kAnswers, kUnreachable, kSilent, kNoSuchScreen };

struct XOutcome {
  XAnswer answer;
  int screen = 0, screens = 0;  // for kNoSuchScreen: the screen asked for and how many the server has
};

// How many screens the server behind the connection has (the roots of its setup).
int ScreensOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  return setup ? xcb_setup_roots_length(setup) : 0;
}

// Whether the X display DISPLAY names answers a connection, as Qt's X platform would open it, and has the
// screen the name asks for: a name left from a desktop of two screens (":0.1") on a server that has one is
// refused by a newer X library and taken by an older one, and Qt then ends the process either way. The connection that answered is kept until the
// program ends: an X server with no other client (an Xvfb a script started) starts afresh when its last
// client leaves and turns connections away meanwhile, so closing it here could make Qt's own connection,
// a moment later, fail and end the process. A display that kept silent is not asked again.
XOutcome XDisplayAnswers(const char* display) {
  struct Kept {
    std::string display, silent;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    ~Kept() {
      if (connection) xcb_disconnect(connection);
    }
  };
  static Kept kept;
  auto judged = [](xcb_connection_t* c, int screen) {
    const int screens = ScreensOf(c);
    if (screen < 0 || screen >= screens) return XOutcome{XAnswer::kNoSuchScreen, screen, screens};
    return XOutcome{XAnswer::kAnswers};
  };
  if (kept.connection && kept.display == display && xcb_connection_has_error(kept.connection) == 0)
    return judged(kept.connection, kept.screen);
  if (kept.silent == display) return {XAnswer::kSilent};
  auto look = std::make_shared<XLook>();
  try {
    std::thread(LookAt, look, std::string(display)).detach();
  } catch (const std::system_error&) {
    LookAt(look, display);  // no thread to be had: the look is made here, without its limit
  }
  std::unique_lock<std::mutex> lock(look->mutex);
  if (!look->done.wait_for(lock, kXAnswerLimit, [&] { return look->finished; })) {
    look->abandoned = true;
    kept.silent = display;
    return {XAnswer::kSilent};
  }
  if (!look->connection) return {XAnswer::kUnreachable};
  if (kept.connection) xcb_disconnect(kept.connection);
  kept.display = display;
  kept.connection = look->connection;
  kept.screen = look->screen;
  return judged(kept.connection, kept.screen);
}

// Whether the Wayland compositor the client library would reach takes a connection: the socket
// WAYLAND_DISPLAY names (wayland-0 when unset), a path of its own or one in XDG_RUNTIME_DIR.
bool WaylandDisplayAnswers() {
  const char* set = std::getenv("WAYLAND_DISPLAY");
  const std::string name = set ? set : "wayland-0";
  if (name.empty()) return false;
  std::string path = name;
  if (name.front() != '/') {
    const char* runtime = Named("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  // Without waiting: a compositor whose queue of connections is full would hold a blocking connect.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

std::string Quoted(const char* value) { return "\"" + ShownText(value) + "\""; }

// Why a platform Qt would try cannot start, or nothing when it can.
std::optional<std::string> WhyNot(const QString& platform, const std::vector<std::string>& installed) {
  const std::string name = platform.toStdString();
  const bool have = std::find(installed.begin(), installed.end(), name) != installed.end();
  if (IsWayland(platform)) {
    const char* display = Named("WAYLAND_DISPLAY");
    const std::string what = display ? "WAYLAND_DISPLAY names " + Quoted(display) : "WAYLAND_DISPLAY names none";
    if (!have) return what + ", a display this build cannot draw on (it has no Wayland platform plugin)";
    if (!WaylandDisplayAnswers()) return what + ", a display that cannot be reached";
    return std::nullopt;
  }
  if (platform == QLatin1String("xcb")) {
    const char* display = Named("DISPLAY");
    if (!display) return std::string("DISPLAY names none");
    if (!have) return "DISPLAY names " + Quoted(display) + ", a display this build cannot draw on (it has no X platform plugin)";
    const XOutcome x = XDisplayAnswers(display);
    switch (x.answer) {
      case XAnswer::kAnswers: return std::nullopt;
      case XAnswer::kUnreachable: return "DISPLAY names " + Quoted(display) + ", a display that cannot be reached";
      case XAnswer::kSilent:
        return "DISPLAY names " + Quoted(display) + ", a display that took the connection and did not answer within " +
               std::to_string(kXAnswerLimit.count()) + " seconds";
      case XAnswer::kNoSuchScreen: {
        std::string has;
        if (x.screens == 1) has = " (it has one, screen 0)";
        if (x.screens > 1) has = " (it has " + std::to_string(x.screens) + ", screens 0 to " + std::to_string(x.screens - 1) + ")";
        return "DISPLAY names " + Quoted(display) + ", a display whose server has no screen " + std::to_string(x.screen) + has;
      }
    }
    return std::nullopt;
  }
  if (!have) return "QT_QPA_PLATFORM names " + Quoted(name.c_str()) + ", a platform this build does not have";
  return std::nullopt;
}

}  // namespace

std::vector<std::string> InstalledPlatforms() {
  // Where Qt looks for its platform plugins: the folder QT_QPA_PLATFORM_PLUGIN_PATH names itself, and the
  // "platforms" folder of each plugin folder (QT_PLUGIN_PATH's, the installation's, the program's own).
  QStringList folders;
  if (const char* own = Named("QT_QPA_PLATFORM_PLUGIN_PATH")) folders << QString::fromLocal8Bit(own);
  QStringList roots;
  if (const char* extra = Named("QT_PLUGIN_PATH")) roots = QString::fromLocal8Bit(extra).split(':', Qt::SkipEmptyParts);
  roots << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  if (const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); !program.isEmpty())
    roots << QFileInfo(program).absolutePath();
  for (const QString& root : roots) folders << root + QStringLiteral("/platforms");
  std::vector<std::string> keys;
  for (const QString& folder : folders) {
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
      // The plugin's own description names the platforms it offers; reading it loads no code.
      const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!meta.value(QStringLiteral("IID")).toString().startsWith(QLatin1String(kPlatformInterface))) continue;
      for (const QJsonValue key : meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray()) {
        const std::string k = key.toString().toLower().toStdString();
        if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      }
    }
  }
  return keys;
}

PlatformChoice ChoosePlatform(const std::vector<std::string>& installed) {
  const QStringList tried = PlatformsQtTries();
  std::vector<std::string> reasons;
  for (const QString& platform : tried) {
    const auto why = WhyNot(platform, installed);
    if (!why) return {platform.toStdString(), {}};
    if (std::find(reasons.begin(), reasons.end(), *why) == reasons.end()) reasons.push_back(*why);
  }
  PlatformChoice none;
  if (tried.empty()) {
    none.why = "QT_QPA_PLATFORM names no platform";
  } else if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY") && !Named("QT_QPA_PLATFORM")) {
    none.why = "neither DISPLAY nor WAYLAND_DISPLAY names one";
  } else {
    for (const std::string& r : reasons) none.why += (none.why.empty() ? "" : "; ") + r;
  }
  return none;
}

bool DisplayAvailable() {
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) return false;
  return ChoosePlatform(InstalledPlatforms()).why.empty();
}

std::string WhyNoDisplay() { return ChoosePlatform(InstalledPlatforms()).why; }

std::string DialogText(const std::string& text) { return ShownText(text); }

QtDialogsHost::~QtDialogsHost() {
  if (busy_ && qApp) QApplication::restoreOverrideCursor();
}

Answer QtDialogsHost::MsgBox(const std::string& text, std::int32_t style, const std::string& title) {
  struct Button {
    QMessageBox::StandardButton button;
    dialogs::Answer answer;
  };
  using B = QMessageBox;
  static const std::vector<Button> sets[6] = {
      {{B::Ok, dialogs::kOk}},
      {{B::Ok, dialogs::kOk}, {B::Cancel, dialogs::kCancel}},
      {{B::Abort, dialogs::kAbort}, {B::Retry, dialogs::kRetry}, {B::Ignore, dialogs::kIgnore}},
      {{B::Yes, dialogs::kYes}, {B::No, dialogs::kNo}, {B::Cancel, dialogs::kCancel}},
      {{B::Yes, dialogs::kYes}, {B::No, dialogs::kNo}},
      {{B::Retry, dialogs::kRetry}, {B::Cancel, dialogs::kCancel}},
  };
  int kind = style & 7;
  if (kind > 5) kind = 0;
  const auto& buttons = sets[kind];

  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(title.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(ShownText(title)));
  box.setText(QString::fromStdString(DialogText(text)));
  switch (style & 0x70) {
    case dialogs::kCritical: box.setIcon(QMessageBox::Critical); break;
    case dialogs::kQuestion: box.setIcon(QMessageBox::Question); break;
    case dialogs::kExclamation: box.setIcon(QMessageBox::Warning); break;
    case dialogs::kInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QMessageBox::StandardButtons all;
  for (const auto& b : buttons) all |= b.button;
  box.setStandardButtons(all);
  std::size_t which = (style & dialogs::kDefaultButton3) ? 2 : (style & dialogs::kDefaultButton2) ? 1 : 0;
  if (which >= buttons.size()) which = 0;
  box.setDefaultButton(buttons[which].button);
  // Escape answers as the box's Cancel would; a box without one answers its default.
  QMessageBox::StandardButton escape = buttons[which].button;
  for (const auto& b : buttons)
    if (b.button == B::Cancel || (kind == 4 && b.button == B::No)) escape = b.button;
  box.setEscapeButton(escape);

  // A box shown while the busy pointer is on must still be usable.
  const bool wasBusy = busy_;
  if (wasBusy) SetBusyPointer(false);
  open_.push_back(&box);
  struct Closed {
    std::vector<QMessageBox*>& open;
    QMessageBox* box;
    ~Closed() { std::erase(open, box); }
  } closed{open_, &box};
  box.exec();
  if (wasBusy) SetBusyPointer(true);
  auto* clicked = box.clickedButton();
  for (const auto& b : buttons)
    if (clicked && box.standardButton(clicked) == b.button) return b.answer;
  return dialogs::DefaultAnswer(style);
}

void QtDialogsHost::CloseBoxes() {
  // The latest first: each returns to the loop of the one under it. A box closed answers its escape
  // button, which every box here has.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) (*it)->close();
}

void QtDialogsHost::SetBusyPointer(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QApplication::restoreOverrideCursor();
}

void QtDialogsHost::PumpMessages() { QCoreApplication::processEvents(); }

void QtDialogsHost::Beep() { QApplication::beep(); }

std::string QtDialogsHost::BrowseForFolder() {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow()).toStdString();
}

}  // namespace dialogs
