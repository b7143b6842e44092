/*
 * Drives the move-check page on a real controller over folders built on disk, and reads the
 * outcome back from its widgets by object name. SetUp makes the job and the project that uses its
 * files, index() lists and searches the folder "Other", and open() scans the job, makes the
 * controller and shows the page. A test that wants other folders searched calls index() before
 * open(), so that the store is already filled when the controller is made. From there tests type
 * or click, wait for the controller's state, and compare labels, buttons and list rows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/MoveCheck.h"
#include "app/ui/MoveView.h"
#include "app/ui/RelinkRowDelegate.h"
#include "app/ui/RelinkRows.h"
#include "core/check/Others.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel {
namespace {

// The page on a real controller over a checked folder "Job" whose file a.mov a project in
// the folder "Other" uses (twice over), with Other listed and searched unless a test says
// otherwise.
class MovePage : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders::setHome(disk.folder("home/ann"));
    // With one mount at "/" each path in these tests lies on the same disk, whatever the machine
    // running them has mounted.
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4", .uuid = "root-disk"}});
    job = disk.folder("Job");
    data = disk.folder("data");
    disk.folder("Archive");
    disk.file("Job/Footage/a.mov");
    disk.file("Job/Footage/b.mov");
    premiere("Job/Edit.prproj", {});
    // Three clips but two files: a.mov is named twice, and after b.mov. The answer's "2 files"
    // with a.mov listed first shows that a file counts once and that rows don't simply follow the
    // project's order.
    premiere("Other/Promo.prproj", {"Job/Footage/b.mov", "Job/Footage/a.mov", "Job/Footage/a.mov"});
  }
  // The page goes first, while the controller it shows still exists. The mount table and the home
  // folder are set through static calls and would otherwise carry over into the next test.
  void TearDown() override {
    view.reset();
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  // Clips are given relative to the test disk and written as full paths. The compressed bytes may
  // contain zeros, so they are handed on with an explicit length.
  void premiere(const std::string& relative, const std::vector<std::string>& clips) {
    testing::PremiereBuilder project;
    for (const auto& clip : clips) project.clip(disk / clip);
    const Bytes bytes = project.gzip();
    disk.file(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void index() {
    const std::string store = data + "/others.json";
    Others::change(store, [&](Others& others) { others.add(disk / "Other"); });
    Others searched = Others::from(store);
    // The search fills a local copy that dies with this function, so merge() is the one step by
    // which its findings can reach the store.
    searched.search();
    searched.merge(store);
  }
  void open() {
    c = MoveCheck::make(background, Report(Scan(job).run()), MoveCheck::Services{.dialogs = &dialogs, .data = data});
    view = std::make_unique<MoveView>(c, [this] { ++toOthers; });
    view->resize(880, 660);
    view->show();
    // A failed ASSERT leaves open() but not the test that called it. Waiting for the review
    // matters because the page's problem text and its Check button depend on it.
    ASSERT_TRUE(testing::waitFor([&] { return c->reviewed(); }));
    drain();
  }

  // isVisibleTo() asks whether a part would show if the page did, so hidden parts, or parts inside
  // hidden ones, are left out without the window having to be on screen.
  template <typename T>
  std::vector<T*> shown(const char* name) const {
    std::vector<T*> out;
    for (auto* found : view->findChildren<T*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) out.push_back(found);
    }
    return out;
  }
  QAbstractButton* button(const char* name) const {
    const auto found = shown<QAbstractButton>(name);
    return found.empty() ? nullptr : found.front();
  }
  QString text(const char* name) const {
    const auto found = shown<QLabel>(name);
    return found.empty() ? QStringLiteral("<none>") : found.front()->text();
  }
  // The cast is unchecked: it holds as long as the list works on RelinkRows directly, with no
  // proxy model between.
  const RelinkRows& rows() const { return *static_cast<RelinkRows*>(view->list()->model()); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : rows().lines()) out.push_back(line.objectName.toStdString() + " " + line.name.toStdString());
    return out;
  }
  // Scrolling comes first so that the row's rectangle lies inside the viewport. That rectangle is
  // in viewport coordinates, so the click goes to the viewport and not to the list itself.
  void clickRow(int row) {
    const QModelIndex at = rows().index(row);
    view->list()->scrollTo(at);
    const auto parts = RelinkRowDelegate::parts(view->list()->visualRect(at), rows().line(row));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, parts.main.center());
    drain();
  }
  // Lets the controller's answers arrive and the page draw them.
  static void drain() {
    // Several rounds, because handling one event can post another, such as an answer that leads to
    // a redraw.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  }
  bool settle(const std::function<bool()>& done) {
    const bool ok = testing::waitFor(done);
    drain();
    return ok;
  }

  // Members are destroyed in reverse order, so the disk, the background and the dialogs outlast
  // the controller that was given them.
  testing::FolderBuilder disk;
  std::string job;
  std::string data;
  Background background{1};
  testing::FakeDialogs dialogs;
  std::shared_ptr<MoveCheck> c;
  std::unique_ptr<MoveView> view;
  int toOthers = 0;
};

// A fresh page leaves the folder where it is and says why it can't check that; an address
// typed in is checked, and the answer lists the project that loses files, each file once.
TEST_F(MovePage, FromTheFreshPlanThroughATypedAddressToTheAnswer) {
  index();
  open();
  EXPECT_EQ(text("pageTitle"), "Check a move.");
  EXPECT_EQ(text("pageDetail"),
            "See which projects would lose files if a folder moved or got a new name. Nothing is moved.");
  ASSERT_EQ(shown<QWidget>("stepRow").size(), 1u);
  EXPECT_EQ(shown<QLabel>("stepFolder").front()->text(), "Job");
  EXPECT_EQ(shown<QLabel>("stepFolder").front()->toolTip(), QString::fromStdString(job));
  EXPECT_TRUE(shown<QAbstractButton>("leave").empty());
  EXPECT_EQ(text("problem"), "Choose where \u201CJob\u201D goes.");
  ASSERT_NE(button("checkMove"), nullptr);
  EXPECT_FALSE(button("checkMove")->isEnabled());
  EXPECT_FALSE(view->list()->isVisible());

  // Typing goes through the controller key by key into the same field.
  auto* field = shown<QLineEdit>("address").front();
  EXPECT_EQ(field->text(), QString::fromStdString(job));
  EXPECT_EQ(field->accessibleName(), "New address of Job");
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, QString::fromStdString(disk / "Archive/Job/"));
  // The address is kept as typed, with its trailing slash, and the review below still accepts it.
  EXPECT_EQ(c->steps().front().to, disk / "Archive/Job/");
  // The same field object must survive each keystroke: a rebuilt one would lose focus and cursor
  // in the middle of typing.
  EXPECT_EQ(shown<QLineEdit>("address").front(), field);
  ASSERT_TRUE(settle([&] { return c->reviewed(); }));
  EXPECT_EQ(text("problem"), "<none>");
  ASSERT_TRUE(button("checkMove")->isEnabled());

  button("checkMove")->click();
  ASSERT_TRUE(settle([&] { return std::holds_alternative<MoveCheck::Done>(c->state()); }));
  EXPECT_EQ(text("pageTitle"), "2 linked files would be lost.");
  // The two projects are Edit.prproj in the job itself and Promo.prproj in "Other".
  EXPECT_EQ(text("pageDetail"), "2 projects checked. Other folders were searched today.");
  EXPECT_EQ(button("toOthers"), nullptr);
  EXPECT_TRUE(view->list()->isVisible());
  EXPECT_EQ(lines(), (std::vector<std::string>{"sectionHead Projects that stay where they are",
                                               "projectRow Promo.prproj"}));
  EXPECT_EQ(rows().line(1).count, "2 files");
  // Row 0 is the section heading. The first click on row 1 unfolds its two files, the second folds
  // them away and leaves two rows again.
  clickRow(1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"sectionHead Projects that stay where they are",
                                               "projectRow Promo.prproj", "fileRow " + disk / "Job/Footage/a.mov",
                                               "fileRow " + disk / "Job/Footage/b.mov"}));
  clickRow(1);
  EXPECT_EQ(lines().size(), 2u);

  // An edit of the plan drops the answer.
  QTest::keyClick(field, Qt::Key_Backspace);
  // The Backspace took away just the trailing slash, so even a change that still names the same
  // folder puts the answer away.
  ASSERT_TRUE(settle([&] { return c->reviewed(); }));
  EXPECT_EQ(text("pageTitle"), "Check a move.");
  EXPECT_FALSE(view->list()->isVisible());
}

// Without a listed folder the answer offers the Other folders page; Stop ends a check.
TEST_F(MovePage, OffersOtherFoldersWhenTheyWereNotSearched) {
  open();
  c->setTo(c->steps().front().id, disk / "Archive/Job");
  ASSERT_TRUE(settle([&] { return c->reviewed(); }));
  button("checkMove")->click();
  ASSERT_TRUE(settle([&] { return std::holds_alternative<MoveCheck::Done>(c->state()); }));
  // The same move costs two files in the test above. Here index() was not called, so Promo.prproj
  // is unknown and the title speaks just for the folders checked.
  EXPECT_EQ(text("pageTitle"), "Nothing breaks in the folders checked.");
  ASSERT_NE(button("toOthers"), nullptr);
  button("toOthers")->click();
  EXPECT_EQ(toOthers, 1);

  // The page follows the controller at once: a check stopped before its answer came.
  c->run();
  // Nothing is drained between run() and these checks, so the page must change within the call
  // itself; the same goes for the click on Stop.
  EXPECT_EQ(text("pageTitle"), "Checking the move\u2026");
  EXPECT_EQ(button("checkMove"), nullptr);
  ASSERT_NE(button("stop"), nullptr);
  button("stop")->click();
  EXPECT_EQ(text("pageTitle"), "Check a move.");
  ASSERT_NE(button("checkMove"), nullptr);
  // Gives a late answer of the stopped check its chance to arrive; the state must still be Open
  // afterwards.
  drain();
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
}

// Folders come and go through the plan's buttons; "Leave this folder where it is" shows
// only while two or more folders move.
TEST_F(MovePage, FoldersAreAddedChosenAndLeft) {
  open();
  dialogs.answer = disk / "Other";
  button("addFolder")->click();
  drain();
  ASSERT_EQ(shown<QWidget>("stepRow").size(), 2u);
  EXPECT_EQ(shown<QAbstractButton>("leave").size(), 2u);
  EXPECT_EQ(shown<QAbstractButton>("leave").front()->toolTip(), "Leave this folder where it is");

  dialogs.answer = disk / "Archive";
  shown<QAbstractButton>("choose").back()->click();
  drain();
  // The chosen folder is taken as the new parent: choosing "Archive" for "Other" gives the address
  // "Archive/Other".
  EXPECT_EQ(shown<QLineEdit>("address").back()->text(), QString::fromStdString(disk / "Archive/Other"));

  shown<QAbstractButton>("leave").back()->click();
  drain();
  ASSERT_EQ(shown<QWidget>("stepRow").size(), 1u);
  EXPECT_TRUE(shown<QAbstractButton>("leave").empty());
  EXPECT_EQ(c->steps().size(), 1u);
}

}  // namespace
}  // namespace vantrel
