/*
 * Follows one finished check from the panel into the report window. A real project folder is
 * checked, the panel's button is clicked, and the window that opens must show that same report.
 * The checker holds the state both sides read: the finished report and the current page.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "app/shell/AppDelegate.h"
#include "app/state/Wording.h"
#include "app/ui/ReportView.h"
#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

TEST(ReportShell, OpenReportInThePanelOpensTheWindowOnLinkedFiles) {
  TempDir disk;
  Background background;
  FakeDialogs dialogs;
  Checker checker{background, dialogs, disk.folder("data")};
  AppDelegate delegate{checker, AppDelegate::Mode::test};
  delegate.launched();
  ASSERT_TRUE(waitFor([&] { return delegate.panel()->isVisible(); }));
  // Starting away from the links page makes the later expectation on Page::links prove that
  // opening the report changes the page.
  checker.setPage(Page::history);

  const std::string folder = projectFolder(disk, "Spring", 2);
  checker.check(folder);
  ASSERT_TRUE(waitFor([&] { return checker.state().done() != nullptr; }));
  auto* open = delegate.panel()->findChild<QAbstractButton*>(QStringLiteral("openReport"));
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);

  ReportWindow* window = delegate.reportWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(checker.page(), Page::links);
  ReportView* view = window->view();
  ASSERT_NE(view->report(), nullptr);
  // The folder stands for identity here: the view may hold its report under another pointer.
  EXPECT_EQ(view->report()->root, checker.state().done()->root);
  QWidget* links = view->page(Page::links);
  ASSERT_NE(links, nullptr);
  EXPECT_TRUE(links->isVisible());
  EXPECT_EQ(links->findChild<QLabel*>(QStringLiteral("headline"))->text(), summaryLine(*checker.state().done()));
}

}  // namespace
}  // namespace vantrel
