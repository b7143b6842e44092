/*
 * Drives a ProblemReportWindow through its widgets, found by object name, and checks what it hands
 * to the send function. Each test builds a rig whose facts are made up and whose send function
 * only stores the report and the done callback. The test then calls that callback with true or
 * false to play out a sent or a failed report, so an answer can be given only after a click on
 * Send has gone through.
 */
#include "app/ui/ProblemReportWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

// A window whose sends wait for the test's answer, with or without a recent crash.
struct WindowRig {
  explicit WindowRig(bool crashExists)
      : window(
            [crashExists] {
              ProblemReport::Facts facts;
              facts.processName = "vantrel";
              facts.names = {.home = "/home/editor", .words = {"editor"}};
              // Without a crash the function stays unset, and the window then turns its box off;
              // with one, the home path comes out in the payload as ~/x.
              if (crashExists) facts.crash = [] { return nlohmann::json{{"frames", {"/home/editor/x"}}}; };
              return facts;
            },
            [this](nlohmann::json report, std::function<void(bool)> done) {
              sent.push_back(std::move(report));
              // A later send replaces the callback, so pending answers the latest one.
              pending = std::move(done);
            }) {}
  template <class T>
  T* child(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  QString status() { return child<QLabel>("reportStatus")->text(); }

  std::vector<nlohmann::json> sent;
  std::function<void(bool)> pending;
  // Declared last, so sent and pending, which its send function writes to, are built before it and
  // outlive it.
  ProblemReportWindow window;
};

TEST(ProblemReportWindow, CrashBoxFollowsWhetherARecentCrashExists) {
  WindowRig none(false);
  none.window.present(true);
  EXPECT_FALSE(none.child<QCheckBox>("reportCrash")->isEnabled());
  EXPECT_FALSE(none.child<QCheckBox>("reportCrash")->isChecked());
  EXPECT_EQ(none.child<QCheckBox>("reportCrash")->text(), "Include a summary of the last crash (none in the last 7 days)");

  WindowRig one(true);
  one.window.present(true);
  EXPECT_TRUE(one.child<QCheckBox>("reportCrash")->isChecked());
  EXPECT_EQ(one.window.payload()["crash"], nlohmann::json({{"frames", {"~/x"}}}));
  // What is sent, shown as the command line prints it: the e-mail only when given.
  const auto shown = [&one] {
    one.child<QPushButton>("reportShow")->click();
    auto* sheet = one.child<QWidget>("payloadSheet");
    const auto json = nlohmann::json::parse(sheet->findChild<QPlainTextEdit*>("payloadText")->toPlainText().toStdString());
    // The sheet is a child of the window, so a leftover one could be found by the next call in
    // place of the fresh one.
    delete sheet;
    return json;
  };
  one.child<QLineEdit>("reportEmail")->setText(" \t ");
  EXPECT_FALSE(shown().contains("email"));
  one.child<QLineEdit>("reportEmail")->setText("eda@example.com");
  EXPECT_EQ(shown()["email"], "eda@example.com");
  EXPECT_TRUE(shown().contains("crash"));
  one.child<QCheckBox>("reportCrash")->setChecked(false);
  one.window.present(false);  // a later showing leaves the box as the user left it
  EXPECT_FALSE(one.child<QCheckBox>("reportCrash")->isChecked());
  EXPECT_FALSE(one.window.payload().contains("crash"));
}

TEST(ProblemReportWindow, SendKeepsTheTextUntilItSucceeds) {
  WindowRig rig(false);
  rig.window.present(false);
  // White space alone counts as no message: the status asks for a line and the send function isn't
  // called.
  rig.child<QPlainTextEdit>("reportText")->setPlainText(" \n ");
  rig.child<QPushButton>("reportSend")->click();
  EXPECT_EQ(rig.status(), "Add a line about what happened first.");
  EXPECT_TRUE(rig.sent.empty());

  rig.child<QPlainTextEdit>("reportText")->setPlainText("It froze in /home/editor/Jobs");
  rig.child<QLineEdit>("reportEmail")->setText("  eda@example.com ");
  rig.child<QPushButton>("reportSend")->click();
  EXPECT_EQ(rig.status(), "Sending…");
  EXPECT_FALSE(rig.child<QPushButton>("reportSend")->isEnabled());
  ASSERT_EQ(rig.sent.size(), 1u);
  // The home folder is shortened in the sent copy only; the box still holds the full path after
  // the failure below.
  EXPECT_EQ(rig.sent[0]["message"], "It froze in ~/Jobs");
  EXPECT_EQ(rig.sent[0]["email"], "eda@example.com");
  rig.pending(false);
  EXPECT_EQ(rig.status(), "Couldn't send (no connection?). The text is kept; try again later.");
  EXPECT_TRUE(rig.child<QPushButton>("reportSend")->isEnabled());
  EXPECT_EQ(rig.child<QPlainTextEdit>("reportText")->toPlainText(), "It froze in /home/editor/Jobs");

  rig.child<QPushButton>("reportSend")->click();
  rig.pending(true);
  EXPECT_EQ(rig.status(), "Sent. Thank you.");
  EXPECT_TRUE(rig.child<QPlainTextEdit>("reportText")->toPlainText().isEmpty());
  // Hiding after a success may come later than the status, so this waits for it, while Cancel
  // below hides at once.
  EXPECT_TRUE(testing::waitFor([&] { return !rig.window.isVisible(); }));
  // Cancel hides without clearing.
  rig.window.present(false);
  rig.child<QPlainTextEdit>("reportText")->setPlainText("kept");
  rig.child<QPushButton>("reportCancel")->click();
  EXPECT_FALSE(rig.window.isVisible());
  rig.window.present(false);
  EXPECT_EQ(rig.child<QPlainTextEdit>("reportText")->toPlainText(), "kept");
  EXPECT_TRUE(rig.status().isEmpty());
}

}  // namespace
}  // namespace vantrel
