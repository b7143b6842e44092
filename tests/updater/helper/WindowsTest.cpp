/*
 * Checks the message boxes that Windows opens for an update, an error and an up-to-date
 * application, and when the question of an update is answered. The tests work on the real
 * QMessageBox that shown() returns, find its buttons by object name and collect the answers in the
 * callback given to showUpdateFound. Being Qt widgets, the boxes need a QApplication to exist
 * before a test runs.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Windows.h"

namespace vantrel::updater {
namespace {

// Version and build differ on purpose of the text check: the window must say "2.1", and showing
// the build "42" would fail it.
update::Item item21() {
  update::Item item;
  item.version = "2.1";
  item.build = "42";
  item.notes = "Faster checks.";
  return item;
}

TEST(HelperWindows, AnUpdateIsAnsweredOnceByTheButtonOrTheClose) {
  const struct {
    const char* button;  // none: the window is closed
    update::Ui::Choice choice;
  } cases[] = {{"installAndRelaunch", update::Ui::Choice::installAndRelaunch},
               {"later", update::Ui::Choice::later},
               {nullptr, update::Ui::Choice::later}};
  for (const auto& c : cases) {
    Windows windows(QStringLiteral("Vantrel"), QStringLiteral("2.0"));
    // A list instead of a single value, so a second answer would show up as an extra element.
    std::vector<update::Ui::Choice> answers;
    windows.showUpdateFound(item21(), [&](update::Ui::Choice choice) { answers.push_back(choice); });
    QMessageBox* box = windows.shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "updateFound");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "A new version is available");
    EXPECT_EQ(box->informativeText(), "Vantrel 2.1 is available. You have 2.0.\n\nFaster checks.");
    EXPECT_EQ(box->findChild<QPushButton*>("installAndRelaunch")->text(), "Install and Relaunch");
    EXPECT_EQ(box->findChild<QPushButton*>("later")->text(), "Later");
    if (c.button)
      box->findChild<QPushButton*>(c.button)->click();
    else
      box->close();
    // The answer need not be there when click() or close() returns, so the test waits for it
    // before comparing.
    ASSERT_TRUE(testing::waitUntil([&] { return !answers.empty(); }));
    // The result of this wait isn't checked. It gives the box time to go and a surplus answer time
    // to arrive before the two checks below.
    testing::waitUntil([&] { return windows.shown() == nullptr; }, 1);
    EXPECT_EQ(answers, std::vector<update::Ui::Choice>{c.choice}) << (c.button ? c.button : "closed");
    EXPECT_EQ(windows.shown(), nullptr);
  }
}

TEST(HelperWindows, ANewerWindowReplacesTheOneOpenAndItsQuestionIsLater) {
  Windows windows(QStringLiteral("Vantrel"), QStringLiteral("2.0"));
  std::vector<update::Ui::Choice> answers;
  windows.showUpdateFound(item21(), [&](update::Ui::Choice choice) { answers.push_back(choice); });
  windows.showError("The update's signature is not valid.");
  // There is no wait here: showError itself must have answered the open question before it
  // returns.
  EXPECT_EQ(answers, std::vector<update::Ui::Choice>{update::Ui::Choice::later});
  ASSERT_NE(windows.shown(), nullptr);
  EXPECT_EQ(windows.shown()->objectName(), "updateError");
  EXPECT_EQ(windows.shown()->informativeText(), "The update's signature is not valid.");

  // The error window gives way in the same manner, though it had no question to answer.
  windows.showUpToDate("2.0");
  ASSERT_NE(windows.shown(), nullptr);
  EXPECT_EQ(windows.shown()->objectName(), "upToDate");
  EXPECT_EQ(windows.shown()->text(), "You're up to date.");
  EXPECT_EQ(windows.shown()->informativeText(), "Vantrel 2.0 is the newest version.");
}

TEST(HelperWindows, NotesAreShownAsTheyAreWrittenNeverAsMarkup) {
  Windows windows(QStringLiteral("Vantrel"), QStringLiteral("2.0"));
  update::Item item = item21();
  item.notes = "<b>Bold</b> & <a href=\"file:///etc/passwd\">a link</a>";
  windows.showUpdateFound(item, [](update::Ui::Choice) {});
  const QString detail = "Vantrel 2.1 is available. You have 2.0.\n\n" + QString::fromStdString(item.notes);
  // Without this flag the test would pass when no label carries the text at all.
  bool found = false;
  for (const QLabel* label : windows.shown()->findChildren<QLabel*>()) {
    if (label->text() != detail) continue;
    found = true;
    // A QLabel left at its default format guesses from the text and would render these notes as
    // rich text with a link.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_TRUE(found);
  windows.showError("<img src=\"/tmp/x.png\"> failed");
  for (const QLabel* label : windows.shown()->findChildren<QLabel*>()) {
    // A label without text, such as one that holds an icon, has nothing to render.
    if (label->text().isEmpty()) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

TEST(HelperWindows, AWindowLeftOpenAtTheEndAnswersNobody) {
  // The counter lives outside the inner scope, so a callback run while Windows is destroyed could
  // still count safely.
  int answers = 0;
  {
    Windows windows(QStringLiteral("Vantrel"), QStringLiteral("2.0"));
    windows.showUpdateFound(item21(), [&](update::Ui::Choice) { ++answers; });
  }
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace vantrel::updater
