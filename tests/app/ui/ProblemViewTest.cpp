/*
 * Checks a ProblemView form on a real Checker, from the text it composes to the state of its Send
 * button. The fixture waits for the checker's recentRead(), then builds the form with a send
 * function that keeps the message and its callback until a test answers. One test follows the
 * note, the names box and the send states; the other gives the checker a report and reads the
 * summary the form makes of it.
 */
#include "app/ui/ProblemView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/ui/CopyTarget.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::TempDir;

DiagnosticFacts problemFacts() {
  DiagnosticFacts facts;
  facts.version = "1.4.2";
  facts.system = "Linux 6.1.0, Intel chip";
  facts.home = "/Users/editor";
  return facts;
}

// A form whose sends are held until the test answers them.
class ProblemViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied text then stays where CopyTarget::held() can read it back.
    CopyTarget::holdInProcess();
    checker_ = std::make_unique<Checker>(background_, dialogs_, data_.path());
    // A fatal failure here ends SetUp and gtest skips the test body, so no test runs with a null
    // form_.
    ASSERT_TRUE(testing::waitFor([&] { return checker_->recentRead(); }));
    form_ = std::make_unique<ProblemView>(
        *checker_,
        [this](std::string message, std::function<void(bool)> done) {
          messages_.push_back(message);
          pending_ = std::move(done);
        },
        problemFacts());
  }
  template <class T>
  T* child(const char* name) const {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  QString status() const { return child<QLabel>("problemStatus")->text(); }
  QAbstractButton* sendButton() const { return child<QAbstractButton>("problemSend"); }

  TempDir data_;
  Background background_{1};
  FakeDialogs dialogs_;
  std::unique_ptr<Checker> checker_;
  // Declared after checker_, so it is destroyed first: the form is built on *checker_.
  std::unique_ptr<ProblemView> form_;
  std::vector<std::string> messages_;
  std::function<void(bool)> pending_;
};

TEST_F(ProblemViewTest, CopyAndSendFollowTheNoteAndTheNamesBox) {
  const QString summary = "Vantrel 1.4.2\nLinux 6.1.0, Intel chip\nNo folder checked yet.";
  EXPECT_EQ(status(), "Nothing is sent until Send");
  // A note of only white space is left out; one with spaces is kept as typed.
  child<QPlainTextEdit>("problemNote")->setPlainText(" \n ");
  EXPECT_EQ(form_->text(), summary);
  child<QPlainTextEdit>("problemNote")->setPlainText("  it hung  ");
  // The text is the note, an empty line, then the summary; with a blank note the summary stands
  // alone.
  EXPECT_EQ(form_->text(), "  it hung  \n\n" + summary);

  child<QAbstractButton>("problemCopy")->click();
  EXPECT_EQ(CopyTarget::held(), "  it hung  \n\n" + summary);
  EXPECT_EQ(status(), "Copied");
  child<QCheckBox>("problemNames")->click();
  // A click on the names box takes back "Copied", as the copied text may no longer match the form.
  EXPECT_EQ(status(), "Nothing is sent until Send");

  sendButton()->click();
  EXPECT_EQ(sendButton()->text(), "Sending…");
  EXPECT_FALSE(sendButton()->isEnabled());
  ASSERT_EQ(messages_.size(), 1u);
  pending_(false);
  EXPECT_EQ(status(), "Not sent. Copy it instead");
  EXPECT_TRUE(sendButton()->isEnabled());
  child<QPlainTextEdit>("problemNote")->setPlainText("it hung twice");
  EXPECT_EQ(status(), "Nothing is sent until Send");

  sendButton()->click();
  pending_(true);
  EXPECT_EQ(status(), "Sent. Thank you");
  EXPECT_EQ(sendButton()->text(), "Send");
  // Unlike after a failure, Send stays off once the report is through, until the form changes;
  // here the names box changes it.
  EXPECT_FALSE(sendButton()->isEnabled());
  child<QCheckBox>("problemNames")->click();
  EXPECT_TRUE(sendButton()->isEnabled());
}

TEST_F(ProblemViewTest, SummarisesTheShownReportAndCloses) {
  Scan::Result result{.root = "/Users/editor/Job", .projects = {"/Users/editor/Job/Edit.prproj"}};
  // One link under another person's home folder: unticked, the summary only counts it; ticked, it
  // gives the path and the project's file name without its folder.
  result.links = {Scan::Found{.project = "/Users/editor/Job/Edit.prproj",
                              .link = testing::media("/Users/guest/a.mov"),
                              .standing = Standing::oneMac}};
  checker_->setShown(std::make_shared<const Report>(result));
  const QString shown = child<QLabel>("problemSummary")->text();
  EXPECT_TRUE(shown.contains("Last check: 1 project, on this Mac\n1 linked to one person's Mac")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("guest"));
  child<QCheckBox>("problemNames")->click();
  EXPECT_TRUE(child<QLabel>("problemSummary")->text().contains("oneMac: /Users/guest/a.mov, in Edit.prproj"));

  // Set to true first, so the check below shows that the close button turned it off.
  checker_->setReporting(true);
  child<QAbstractButton>("problemClose")->click();
  EXPECT_FALSE(checker_->reporting());
}

}  // namespace
}  // namespace vantrel
