// The host of a program without a window: what it writes for each box and the answer it takes.
#include <gtest/gtest.h>

#include "dialogs/dialogs.h"

using namespace dialogs;

TEST(Dialogs, WithoutAWindowEachBoxIsLoggedReadablyAndTakesItsPresetButton) {
  struct Case {
    std::string text;
    std::int32_t style;
    std::string title;
    Answer answer;
    std::string logged;
  } cases[] = {
      {"/w/schedule.mdb\r\rThe local database is damaged. Repair it now?", kOkCancel | kQuestion, "", kOk,
       "/w/schedule.mdb\n\nThe local database is damaged. Repair it now?\n  (no window: answered OK)\n"},
      // A question whose safe answer is preset: nobody answers, so nothing is done.
      {"Not deleted on the server.\r\rDelete it here anyway?", kOkCancel | kExclamation | kDefaultButton2, "", kCancel,
       "Not deleted on the server.\n\nDelete it here anyway?\n  (no window: answered Cancel)\n"},
      {"Upgrade?", kYesNo | kExclamation, "", kYes, "Upgrade?\n  (no window: answered Yes)\n"},
      {"It ended.\r\n\r\nfor good\r", kOkOnly | kCritical, "Scheduler", kOk,
       "[Scheduler] It ended.\n\nfor good\n  (no window: answered OK)\n"},
      // A server's text with a tab and an escape: blanks, so the lines stay as they are and a terminal
      // is not steered.
      {"Unable to connect\r\nFATAL:\tlogin refused\x1b[2J\nnext", kExclamation, "sign\ton", kOk,
       "[sign on] Unable to connect\nFATAL: login refused [2J\nnext\n  (no window: answered OK)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DefaultAnswer(c.style), c.answer);
    EXPECT_EQ(LoggingHost::Format(c.text, c.style, c.title), c.logged);
  }
  Install(nullptr);
  EXPECT_EQ(MsgBox("x", kOkCancel | kDefaultButton2), kCancel);
  EXPECT_EQ(ShownText("a\r\n\r\nb\n\tc\x7f"), "a\n\nb\n c ");
  // U+009B (CSI) and U+0085 are control characters too, one blank each; U+00A0 and U+00E9 are text.
  EXPECT_EQ(ShownText("x\xC2\x9B" "2Jy\xC2\x85z \xC2\xA0\xC3\xA9\xC2"), "x 2Jy z \xC2\xA0\xC3\xA9\xC2");
  // On one line (a cell of a list) each line break is a blank too.
  EXPECT_EQ(ShownText("a\r\nb\rc\nd\te\x1b", true), "a b c d e ");
  // The line and paragraph separators (U+2028, U+2029) are line breaks, on one line blanks; their
  // neighbours U+2027 and U+202A are text, and a separator cut short at the end is left as it is.
  const std::string separators = "north\xE2\x80\xA8south\xE2\x80\xA9" "east\xE2\x80\xA7\xE2\x80\xAA\xE2\x80";
  EXPECT_EQ(ShownText(separators), "north\nsouth\neast\xE2\x80\xA7\xE2\x80\xAA\xE2\x80");
  EXPECT_EQ(ShownText(separators, true), "north south east\xE2\x80\xA7\xE2\x80\xAA\xE2\x80");
}

TEST(Dialogs, ABoxsPartsStandOneALineWithoutEmptyOnes) {
  EXPECT_EQ(BoxLines({"The scheduler met an error. ", "", "LoadFromDb.\r", "it broke (3)"}),
            "The scheduler met an error.\rLoadFromDb.\rit broke (3)");
  EXPECT_EQ(BoxLines({"", " \r\n", "only"}), "only");
  EXPECT_EQ(BoxLines({}), "");
  // A part's own lines stay as they are.
  EXPECT_EQ(BoxLines({"class", "first\r\nsecond"}), "class\rfirst\r\nsecond");
}
