// What's This texts and the help window.
#include "ui/Help.h"

#include <QAction>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "automation/error.h"
#include "foundation/Global.h"
#include "foundation/modMain.h"
#include "messages/messages.h"
#include "process/process.h"

namespace taskhost::ui {

namespace {

// The table is read at the first lookup and kept until the program ends, so texts changed on disk
// later are not seen. A load that throws is logged once and not tried again.
const messages::Catalogue& HelpTable() {
  static const messages::Catalogue table = [] {
    messages::Catalogue c;
    try {
      c.LoadFolder(InstalledHelpFolder());
    } catch (const std::exception& e) {
      // A damaged table leaves the controls without their texts; the program goes on.
      Global::AppendToFatalLog(std::string("What's This help: ") + e.what());
    }
    return c;
  }();
  return table;
}

}  // namespace

// The result carries no slash at its end, so callers add their own. A program folder of "/opt/th"
// and one of "/opt/th/" both give "/opt/th/help"; an empty one gives the relative "help".
std::string InstalledHelpFolder() {
  std::string folder = process::ProgramFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "help";
}

// Id 0 returns before the table is touched, so it never causes the load. An id the table lacks
// gives the same empty text.
std::string WhatsThisText(std::int32_t helpId) {
  if (helpId == 0) return {};
  return HelpTable().Find(helpId).value_or(std::string());
}

void SetHelpId(QWidget* control, std::int32_t helpId) {
  if (control) control->setWhatsThis(QString::fromStdString(WhatsThisText(helpId)));
}

void SetHelpId(QAction* entry, std::int32_t helpId) {
  if (entry) entry->setWhatsThis(QString::fromStdString(WhatsThisText(helpId)));
}

std::string InstalledHelp(const std::string& configured) {
  // The name without its folder and extension: "C:\Docs\schd.hlp" and "/opt/docs/schd.hlp" are "schd".
  const auto cut = configured.find_last_of("/\\");
  std::string stem = cut == std::string::npos ? configured : configured.substr(cut + 1);
  // Only the last extension goes: "schd.v2.hlp" becomes "schd.v2", while ".hlp" leaves nothing and
  // ends the search. The folder was cut off first, so a dot in a folder name cannot be taken for
  // the extension.
  if (const auto dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
  if (stem.empty()) return {};
  const std::string path = InstalledHelpFolder() + "/" + stem + ".html";
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined counts as missing instead of
  // throwing.
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

HelpWindow::HelpWindow(const std::string& document, std::int32_t context, QWidget* parent)
    : QDialog(parent, Qt::Window), document_(document) {
  setObjectName("HelpWindow");
  // The window deletes itself when closed, so it must be made with new and not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  // The document has to be loaded before the next calls: both the anchor and the title are looked
  // up in it.
  browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(document)));
  // A topic of the context when the document marks one; else its beginning.
  browser_->scrollToAnchor(QString::number(context));
  setWindowTitle(browser_->documentTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(640, 560);
}

void ShowHelp(QWidget* asker, const std::string& configured, std::int32_t context) {
  if (Global::FileExists(configured)) {
    // A site's own help document opens in the program the desktop keeps for it.
    if (context == modMain::kHelpTopics)
      modMain::ShowHelp(configured, context);
    else
      modMain::ShellDocument(configured);
    return;
  }
  const std::string installed = InstalledHelp(configured);
  if (installed.empty())
    throw automation::AutomationError(
        automation::kFileNotFound, "ShowHelp",
        "No help was found: neither '" + configured + "' nor the help installed with the scheduler in '" +
            InstalledHelpFolder() + "' exists.");
  // Shown without exec(), so the asker stays usable while the help is open. Destroying the asker
  // destroys this window too.
  auto* window = new HelpWindow(installed, context, asker);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace taskhost::ui
