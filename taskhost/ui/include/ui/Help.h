// The scheduler's help: the What's This text of each control, read by help id from the help table
// installed with the programs, and the help documents the Help menu and the about box open (a document
// the settings name, else the one installed with the programs, shown in a help window).
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QAction;
class QTextBrowser;

namespace taskhost::ui {

// The folder of the help installed with the programs: "help" beside them.
std::string InstalledHelpFolder();
// The What's This text of a help id; "" when the help table has none.
std::string WhatsThisText(std::int32_t helpId);
// Gives a control (or a menu entry) the text of its help id as its What's This help; a help id the table
// does not hold gives none, never the bare number.
void SetHelpId(QWidget* control, std::int32_t helpId);
void SetHelpId(QAction* entry, std::int32_t helpId);

// The installed help that stands for a document the settings name ("schd.hlp" is "help/schd.html" beside
// the programs); "" when none is installed.
std::string InstalledHelp(const std::string& configured);

// The window in which the installed help is read; links to other documents open in the desktop's browser.
class HelpWindow : public QDialog {
 public:
  HelpWindow(const std::string& document, std::int32_t context, QWidget* parent);
  QTextBrowser* Browser() const { return browser_; }
  const std::string& Document() const { return document_; }

 private:
  QTextBrowser* browser_;
  std::string document_;
};

// Opens help at a context: the document the settings name through the desktop when it exists, else the
// installed help in a help window over `asker` (at the topic of that context when the help has one).
// Neither there: an automation error that names both places.
void ShowHelp(QWidget* asker, const std::string& configured, std::int32_t context);

}  // namespace taskhost::ui
