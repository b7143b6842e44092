/*
 * Drives the report window as a user would, clicking sidebar rows, list lines and buttons, and
 * checks the page, texts and colours that follow. Most tests share a fixture whose Checker holds
 * the shown report and the current page; a ReportView built over it follows both, and a click in
 * the view is checked by reading the page back from the Checker. The linked-files page keeps its
 * rows in one list view, so they are read through model roles, while other pages are searched for
 * child widgets. Work that ends later is awaited with waitFor before its result is examined.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/state/Support.h"
#include "app/state/Wording.h"
#include "app/ui/Choice.h"
#include "app/ui/CleanUpView.h"
#include "app/ui/CollectView.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/HistoryView.h"
#include "app/ui/LinkRows.h"
#include "app/ui/LinksPage.h"
#include "app/ui/Look.h"
#include "app/ui/MoveView.h"
#include "app/ui/OneLine.h"
#include "app/ui/OnlineView.h"
#include "app/ui/OthersView.h"
#include "app/ui/PageGroup.h"
#include "app/ui/PageLine.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/RelinkView.h"
#include "app/ui/ReportView.h"
#include "app/ui/Tick.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Standing = Report::Standing;
using testing::FakeDialogs;
using testing::TempDir;
using testing::waitFor;

// The path fills two arguments, and each place is used by the same two projects, so its "used by"
// text reads "Edit, Promo". The names list starts empty: a place can count 12 files and still list
// none until a test adds names.
Report::Place reportPlace(Standing standing, std::int64_t files, const std::string& path = "/Footage") {
  return Report::Place(standing, path, path, {"Edit", "Promo"}, files, 0, "");
}

// Two projects unless the test overwrites the field. Passing false for inboundChecked gives the
// "not checked" state of the Other folders row. The root is set apart because the constructor does
// not take it; tests rely on it to tell one folder from another.
Report reportWith(const std::string& root, std::vector<Report::Place> places = {},
                  std::vector<Report::Aside> asides = {}, bool inboundChecked = true) {
  Report made("Spring", "Jobs", 2, std::move(places), std::move(asides), inboundChecked);
  made.root = root;
  return made;
}

QString reportTextOf(const QWidget& parent, const QString& name) {
  const auto* label = parent.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QStringLiteral("<none>");
}

// Reads the palette role that labels draw their text with, so colours can be compared without
// rendering anything.
QColor colorOf(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// The assertion returns from this helper only, so on a null widget the failure is recorded and the
// calling test runs on. The point lies near the top left corner. Events are processed afterwards
// so that what the click has posted is done before the caller looks.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
  QCoreApplication::processEvents();
}

// The lines of a linked-files page's list whose widget name (or, with buttonRole, button
// name) is `name`, in order.
std::vector<QModelIndex> lines(const QWidget* page, const QString& name, int role = LinkRows::nameRole) {
  // A null page, or one without the list, gives an empty result just as an unknown name does, so
  // callers check the size before they index into it.
  std::vector<QModelIndex> found;
  const auto* list = page != nullptr ? page->findChild<QListView*>(QStringLiteral("linksList")) : nullptr;
  if (list == nullptr) return found;
  const QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    // A plain QModelIndex holds only until the model changes. After a click that opens or closes
    // names, the lines must be looked up again rather than reused.
    if (index.data(role).toString() == name) found.push_back(index);
  }
  return found;
}

// Clicks a line of the list where the list draws it.
void clickLine(QWidget* page, const std::vector<QModelIndex>& found, std::size_t at = 0) {
  ASSERT_GT(found.size(), at);
  auto* list = page->findChild<QListView*>(QStringLiteral("linksList"));
  ASSERT_NE(list, nullptr);
  // Scrolling has to come before visualRect, which gives coordinates in the viewport as it is
  // scrolled now. A line far down a list of 20000 names would otherwise lie outside the visible
  // area.
  list->scrollTo(found[at]);
  const QRect rect = list->visualRect(found[at]);
  ASSERT_TRUE(list->viewport()->rect().contains(rect.center()));
  // The viewport, not the list itself, receives an item view's mouse events, and visualRect is in
  // the viewport's coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  QCoreApplication::processEvents();
}

// The role picks which part of a line is read: its visible text by default, or its widget name,
// path or users.
QString lineText(const QModelIndex& index, int role = Qt::DisplayRole) { return index.data(role).toString(); }
// A line that carries no colour gives an invalid QColor, which equals none of the palette's
// colours.
QColor lineColor(const QModelIndex& index) { return index.data(LinkRows::colorRole).value<QColor>(); }

// The file names listed under the places of the current linked-files page.
int namesShown(const ReportView& view) {
  // A missing page gives -1, so it cannot be mistaken for a page that lists no names.
  const auto* page = view.page(Page::links);
  return page != nullptr ? static_cast<int>(lines(page, QStringLiteral("fileName")).size()) : -1;
}

// googletest makes a new fixture object for each test, so each has its own data folder, and
// history or relink records written by one are not there for the next. The Checker is built from
// the other three members and so must stay declared last: members are made in this order and
// destroyed in reverse, which ends the Checker first.
class ReportViewTest : public ::testing::Test {
 protected:
  TempDir data_;
  Background background_{1};
  FakeDialogs dialogs_;
  Checker app_{background_, dialogs_, data_.path()};
};

// Follows one click through both sides: the row changes the Checker's page, and the view then
// moves the highlight, swaps the title colours and shows the page.
TEST_F(ReportViewTest, SidebarRowsSetThePageAndMoveTheHighlight) {
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  app_.setShown(
      std::make_shared<const Report>(reportWith("/Jobs/Spring", {reportPlace(Standing::inside, 12)}, {}, false)));
  const auto row = [&view](const char* page) {
    return view.findChild<PlainButton*>(QStringLiteral("row-") + QString::fromLatin1(page));
  };
  ASSERT_NE(row("links"), nullptr);
  // The detail is the file count of the report's one place, 12. The next row reads "not checked"
  // because the report was made with inboundChecked false.
  EXPECT_EQ(reportTextOf(*row("links"), "rowDetail"), "12");
  EXPECT_EQ(reportTextOf(*row("others"), "rowDetail"), "not checked");
  EXPECT_EQ(reportTextOf(*row("clean"), "rowDetail"), "");
  EXPECT_TRUE(row("links")->selected());
  EXPECT_EQ(row("links")->fill(), Palette::panel2);

  click(row("history"));
  EXPECT_EQ(app_.page(), Page::history);
  EXPECT_EQ(view.at(), Page::history);
  EXPECT_TRUE(row("history")->selected());
  EXPECT_FALSE(row("links")->selected());
  EXPECT_EQ(colorOf(row("history")->findChild<QLabel*>("rowTitle")), Palette::text);
  EXPECT_EQ(colorOf(row("links")->findChild<QLabel*>("rowTitle")), Palette::text2);
  // An alpha of 0 means a fully transparent fill: the row that lost the highlight paints no
  // background of its own.
  EXPECT_EQ(row("links")->fill().alpha(), 0);
  auto* history = view.page(Page::history);
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  // The real page, over the folder's stored checks: none here.
  EXPECT_NE(dynamic_cast<HistoryView*>(history), nullptr);
  EXPECT_TRUE(waitFor([&] { return reportTextOf(*history, "pageTitle") == "Not checked yet."; }));

  // The online page has no row: nothing is highlighted.
  app_.setPage(Page::online);
  // All eight rows are checked by name, so a row added to the sidebar has to be added to this list
  // too.
  for (const char* page : {"links", "move", "collect", "relink", "clean", "others", "history", "settings"}) {
    EXPECT_FALSE(row(page)->selected()) << page;
  }
  EXPECT_TRUE(view.page(Page::online)->isVisible());
}

// As a template it gives every page class a function of the same signature, which lets the table
// below hold them as plain function pointers. A null page gives false.
template <typename View>
bool isA(QWidget* page) {
  return dynamic_cast<View*>(page) != nullptr;
}

// Every row of the sidebar, and the online page that the pages lead to, shows the page
// itself: no page of the window is a stand-in.
TEST_F(ReportViewTest, EveryRowAndTheOnlinePageShowTheRealPage) {
  app_.defaults = std::make_shared<MemoryDefaults>();
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  app_.setShown(
      std::make_shared<const Report>(reportWith(data_.folder("Spring"), {reportPlace(Standing::inside, 12)})));
  // One case per page: how to get there and which class must be found there.
  struct Row {
    const char* name;  // none: no row leads there
    Page page;
    bool (*real)(QWidget*);
  };
  const Row rows[] = {
      {"links", Page::links, &isA<LinksPage>},       {"move", Page::move, &isA<MoveView>},
      {"collect", Page::collect, &isA<CollectView>}, {"relink", Page::relink, &isA<RelinkView>},
      {"clean", Page::clean, &isA<CleanUpView>},     {"others", Page::others, &isA<OthersView>},
      {"history", Page::history, &isA<HistoryView>}, {"settings", Page::settings, &isA<SettingsView>},
      {nullptr, Page::online, &isA<OnlineView>},
  };
  for (const auto& row : rows) {
    // Puts the page's number into any failure message from this round of the loop, since the
    // assertions below read the same for all pages.
    SCOPED_TRACE(static_cast<int>(row.page));
    // The online page has no sidebar row to click, so it is opened through the Checker, as a
    // button on another page would do it.
    if (row.name != nullptr) {
      click(view.findChild<PlainButton*>(QStringLiteral("row-") + QString::fromLatin1(row.name)));
    } else {
      app_.setPage(row.page);
    }
    EXPECT_EQ(app_.page(), row.page);
    QWidget* shown = view.page(row.page);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    // The class name from the meta-object tells, on failure, which widget was shown instead.
    EXPECT_TRUE(row.real(shown)) << shown->metaObject()->className();
  }
}

// The page and the Checker must hold the same controller for a report. The test then checks that a
// newer check of the folder replaces that controller, and that the files it wants downloaded reach
// the online page's fetcher.
TEST_F(ReportViewTest, TheCollectPageFollowsTheFoldersControllerAndHandsDownloadsToTheOnlinePage) {
  app_.defaults = std::make_shared<MemoryDefaults>();
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  Report spring = reportWith("/Jobs/Spring");
  // The report gets a scan result with the same root, as a report from a finished check would
  // have.
  spring.scan = std::make_shared<const Scan::Result>(Scan::Result{.root = "/Jobs/Spring"});
  app_.setShown(std::make_shared<const Report>(spring));
  app_.setPage(Page::collect);
  auto* page = dynamic_cast<CollectView*>(view.page(Page::collect));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->collector(), app_.collector(spring));

  // The same folder checked again: a new controller, so a new page; not while copying.
  Report again = spring;
  // Root and content stay the same and only the time of the check moves, by 5. That alone must be
  // enough to get a new controller.
  again.checked += 5;
  app_.setShown(std::make_shared<const Report>(again));
  auto* renewed = dynamic_cast<CollectView*>(view.page(Page::collect));
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed->collector(), page->collector());
  EXPECT_EQ(renewed->collector(), app_.collector(again));

  // "Download 2 files…" asks the online page for exactly those files.
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Ready>(renewed->collector()->state()); }));
  // The plan is put in by hand only after the controller has become ready by itself. Its two
  // online files are what the download button should pass on.
  Collector::Plan plan;
  plan.online = {"/Users/ann/Dropbox/a.mov", "/Users/ann/Dropbox/b.mov"};
  renewed->collector()->showForPictures({}, plan, Collector::Ready{}, {});
  QCoreApplication::processEvents();
  QAbstractButton* download = nullptr;
  // Several buttons can carry this name in different states of the page, so the one that is
  // visible within the page is taken. If none is, the pointer stays null and click records the
  // failure.
  for (auto* button : renewed->findChildren<QAbstractButton*>(QStringLiteral("download"))) {
    if (button->isVisibleTo(renewed)) download = button;
  }
  click(download);
  EXPECT_EQ(app_.page(), Page::online);
  // Comparing whole sets proves that both files arrived and nothing else did; their order does not
  // matter.
  EXPECT_EQ(app_.fetcher(again)->want, (std::set<std::string>{"/Users/ann/Dropbox/a.mov", "/Users/ann/Dropbox/b.mov"}));
}

// Checks that the page uses the Checker's mover for this report, then puts in an answer by hand to
// reach the button to Other folders without moving anything.
TEST_F(ReportViewTest, TheMovePageFollowsTheFoldersControllerAndLeadsToOtherFolders) {
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  Report spring = reportWith("/Jobs/Spring");
  spring.scan = std::make_shared<const Scan::Result>(Scan::Result{.root = "/Jobs/Spring"});
  app_.setShown(std::make_shared<const Report>(spring));
  app_.setPage(Page::move);
  auto* page = dynamic_cast<MoveView*>(view.page(Page::move));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->mover(), app_.mover(spring));

  // An answer that did not see every other folder leads to the Other folders page.
  page->mover()->showForPictures(page->mover()->steps(), MoveCheck::Done{}, std::nullopt);
  QCoreApplication::processEvents();  // the foot made anew is shown by a step of its own
  QAbstractButton* others = nullptr;
  for (auto* button : page->findChildren<QAbstractButton*>(QStringLiteral("toOthers"))) {
    if (button->isVisibleTo(page)) others = button;
  }
  click(others);
  EXPECT_EQ(app_.page(), Page::others);
}

// Walks a chain of three pages: the next-step button on the links page, the relink page, and Clean
// Up, each with the controller the Checker gives for the same report.
TEST_F(ReportViewTest, LookForLeadsToTheRelinkPageAndItsResultToCleanUp) {
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  Report spring = reportWith("/Jobs/Spring", {reportPlace(Standing::missing, 4)});
  spring.scan = std::make_shared<const Scan::Result>(Scan::Result{.root = "/Jobs/Spring"});
  app_.setShown(std::make_shared<const Report>(spring));
  auto* next = view.findChild<FamilyButton*>(QStringLiteral("nextStep"));
  ASSERT_NE(next, nullptr);
  // The label takes its number from the place with missing files: 4 files give "Look for 4 files".
  EXPECT_EQ(next->text(), "Look for 4 files");
  next->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(app_.page(), Page::relink);
  auto* page = dynamic_cast<RelinkView*>(view.page(Page::relink));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->relinker(), app_.relinker(spring));

  // A result with a copy made beside its project goes on to Clean Up.
  ASSERT_TRUE(waitFor([&] { return page->relinker()->ready(); }));
  // Only the two paths are filled in. Both lie in the same folder, which makes this the copy
  // beside its project that the Clean Up button depends on.
  Relink::Record copy;
  copy.from = "/Jobs/Spring/Edit.prproj";
  copy.to = "/Jobs/Spring/Edit_relinked.prproj";
  page->relinker()->showForPictures(nullptr, Relinker::Done{Relink::Done{.made = {copy}}}, {}, std::nullopt, false,
                                    std::nullopt);
  QCoreApplication::processEvents();
  QAbstractButton* cleanUp = nullptr;
  // As the result is shown, the page's parts can be made anew under the same names, so the search
  // keeps to a button visible within the page.
  for (auto* button : page->findChildren<QAbstractButton*>(QStringLiteral("cleanUp"))) {
    if (button->isVisibleTo(page)) cleanUp = button;
  }
  ASSERT_NE(cleanUp, nullptr);
  cleanUp->click();
  EXPECT_EQ(app_.page(), Page::clean);
  auto* clean = dynamic_cast<CleanUpView*>(view.page(Page::clean));
  ASSERT_NE(clean, nullptr);
  EXPECT_TRUE(clean->isVisible());
  EXPECT_EQ(clean->cleaner(), app_.cleaner(spring));
  // Coming on screen, the page has its controller read the folder.
  ASSERT_TRUE(waitFor([&] { return clean->cleaner()->ready(); }));
  // Ready means only that the reading has ended. This folder has nothing recorded to clean up, so
  // there is no plan.
  EXPECT_FALSE(clean->cleaner()->plan());
}

TEST_F(ReportViewTest, CleanUpRefusesUntilOtherFoldersAreSearchedAndLeadsThere) {
  // A folder whose project Relink gave a copy; no other folder was ever searched.
  const TempDir disk;
  const std::string root = disk.folder("Spring");
  Relink::Record copy;
  copy.from = disk.write("Spring/Edit.prproj", "original");
  copy.to = disk.write("Spring/Edit_relinked.prproj", "copy");
  // The record goes into the Checker's own data folder and names files that exist on disk. It is
  // written before the Clean Up page opens, so the controller finds it on its first reading.
  Relink::Record::add({copy}, data_ / "relinked.json");
  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  app_.setShown(std::make_shared<const Report>(reportWith(root)));
  app_.setPage(Page::clean);
  auto* page = dynamic_cast<CleanUpView*>(view.page(Page::clean));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return page->cleaner()->ready(); }));
  QCoreApplication::processEvents();  // the page's new parts show
  QString title;
  // Takes the title that is visible within the page, because more than one label of this name can
  // exist while its parts change.
  for (auto* label : page->findChildren<QLabel*>(QStringLiteral("pageTitle"))) {
    if (label->isVisibleTo(page)) title = label->text();
  }
  EXPECT_EQ(title, "Search other folders first.");
  QAbstractButton* others = nullptr;
  for (auto* button : page->findChildren<QAbstractButton*>(QStringLiteral("otherFolders"))) {
    if (button->isVisibleTo(page)) others = button;
  }
  ASSERT_NE(others, nullptr);
  others->click();
  EXPECT_EQ(app_.page(), Page::others);
}

// Which pages outlive a new report depends on the root. The relink page stays for a new report of
// the same folder and goes when the folder changes, while the History page stays in both cases.
// Pages are compared by pointer, and page() gives null for one that is not made.
TEST_F(ReportViewTest, OperationPagesAreMadeAfreshForAnotherFolder) {
  ReportView view(app_);
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Spring")));
  app_.setPage(Page::relink);
  QWidget* relink = view.page(Page::relink);
  app_.setPage(Page::history);
  QWidget* history = view.page(Page::history);
  ASSERT_NE(relink, nullptr);

  // Same root with one missing file added: the content differs, the folder does not.
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Spring", {reportPlace(Standing::missing, 1)})));
  EXPECT_EQ(view.page(Page::relink), relink);
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Autumn")));
  // History is the current page here, so the dropped relink page is not made again until it is
  // opened below.
  EXPECT_EQ(view.page(Page::relink), nullptr);
  EXPECT_EQ(view.page(Page::history), history);
  app_.setPage(Page::relink);
  EXPECT_NE(view.page(Page::relink), nullptr);
}

// Stores two folders' histories first, then goes to History, Settings and back, to check that the
// pages read real data and that History starts over on return.
TEST_F(ReportViewTest, HistoryAndSettingsAreTheRealPages) {
  const std::string root = "/Jobs/Spring";
  History history;
  // Newest check first: 60 seconds ago with one file missing, then 120 seconds ago with none. The
  // one path in new_ gives the title "1 new missing file since the last check."
  history.checks = {History::Check{.at = now() - 60, .files = 12, .missing = 1, .new_ = {"/Volumes/A/a.mov"}},
                    History::Check{.at = now() - 120, .files = 12, .missing = 0}};
  History::Store store;
  store[root] = history;
  store["/Jobs/Autumn"] = History{.checks = {History::Check{.at = 5, .files = 1}}};
  // The store holds another folder's check as well. Only the two of this root may appear, so the
  // page below must have 2 rows, not 3.
  History::writeStore(data_ / "history.json", store, stores::Found::nothing);

  ReportView view(app_);
  view.resize(1120, 700);
  view.show();
  app_.setShown(std::make_shared<const Report>(reportWith(root, {reportPlace(Standing::inside, 12)})));
  click(view.findChild<PlainButton*>(QStringLiteral("row-history")));
  auto* page = dynamic_cast<HistoryView*>(view.page(Page::history));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(waitFor([&] { return reportTextOf(*page, "pageTitle") == "1 new missing file since the last check."; }));
  const auto rows = page->findChildren<PageLine*>(QStringLiteral("checkRow"));
  ASSERT_EQ(rows.size(), 2u);
  // The newest check has a file gone missing: open it before leaving.
  click(rows[0]->button());
  EXPECT_NE(page->open(), std::nullopt);

  click(view.findChild<PlainButton*>(QStringLiteral("row-settings")));
  auto* settings = dynamic_cast<SettingsView*>(view.page(Page::settings));
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  // Its login item is this program's autostart entry in the session's autostart folder.
  EXPECT_TRUE(waitFor([&] { return !settings->switching(); }));
  auto* login = settings->findChild<QAbstractButton*>(QStringLiteral("loginRowButton"));
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->text(), "Off");
  click(login);
  // Both conditions are awaited together: the switch must have finished and ended up on.
  EXPECT_TRUE(waitFor([&] { return !settings->switching() && settings->login(); }));
  // The entry's path comes from support(), not from the fixture's data folder, so the test removes
  // the file itself once it has been read.
  const std::string entry = support().autostart + "/vantrel.desktop";
  // The entry must start the running program, which in this test is the test binary itself.
  EXPECT_NE(testing::readText(entry).find("Exec=" + QCoreApplication::applicationFilePath().toStdString()),
            std::string::npos);
  ::unlink(entry.c_str());

  // Back on History, the checks are read again and none is open.
  History::writeStore(data_ / "history.json", {}, stores::Found::read);
  click(view.findChild<PlainButton*>(QStringLiteral("row-history")));
  // The page is the same object as before, yet the check opened earlier is closed and the store,
  // emptied meanwhile, is read again.
  EXPECT_EQ(view.page(Page::history), page);
  EXPECT_EQ(page->open(), std::nullopt);
  EXPECT_TRUE(waitFor([&] { return reportTextOf(*page, "pageTitle") == "Not checked yet."; }));
}

// Seven names are cut to five with a button for the rest, while six are all listed without one.
// With both places shown that makes 5 + 6 = 11 names, and 7 + 6 = 13 once the first is opened.
TEST_F(ReportViewTest, SevenNamesShowFiveUntilShowAll) {
  auto seven = reportPlace(Standing::missing, 7);
  for (int n = 1; n <= 7; ++n) seven.names.push_back("clip " + std::to_string(n) + ".mov");
  // The second place needs its own path, since open places are remembered by path.
  auto six = reportPlace(Standing::missing, 6, "/Other");
  six.names.assign(seven.names.begin(), seven.names.begin() + 6);
  ReportView view(app_);
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Spring", {seven, six})));
  EXPECT_EQ(namesShown(view), 5 + 6);
  auto buttons = lines(view.page(Page::links), QStringLiteral("showNames"));
  // Exactly one button: the place with six names has none.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(lineText(buttons[0]), "Show all 7");

  clickLine(view.page(Page::links), buttons);
  EXPECT_EQ(namesShown(view), 7 + 6);
  EXPECT_TRUE(view.open().contains("/Footage"));
  // The list changed with the click, so the button is looked up anew; its text has changed but not
  // its name.
  auto fewer = lines(view.page(Page::links), QStringLiteral("showNames"));
  ASSERT_EQ(fewer.size(), 1);
  EXPECT_EQ(lineText(fewer[0]), "Show fewer");
  clickLine(view.page(Page::links), fewer);
  EXPECT_EQ(namesShown(view), 5 + 6);
}

// Checks the whole list, line by line, while three places of 8, 20000 and 7 names are opened and
// closed, so that names landing under the wrong place or in the wrong order would show.
TEST_F(ReportViewTest, ShowAllListsEveryNameUnderItsOwnPlaceInOrder) {
  // Names are the path and a number from 0, so "/A" with 8 files lists "/A 0" to "/A 7", and each
  // name tells which place it belongs to.
  const auto named = [](std::string path, int count) {
    auto place = reportPlace(Standing::missing, count, path);
    for (int n = 0; n < count; ++n) place.names.push_back(path + " " + std::to_string(n));
    return place;
  };
  ReportView view(app_);
  view.resize(1120, 700);
  app_.setShown(
      std::make_shared<const Report>(reportWith("/Jobs/Spring", {named("/A", 8), named("/B", 20000), named("/C", 7)})));
  auto* page = view.page(Page::links);
  // The list a user sees: each place's row, its names, its button.
  const auto listed = [page] {
    std::vector<std::string> out;
    const auto* model = page->findChild<QListView*>(QStringLiteral("linksList"))->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      const QString name = lineText(index, LinkRows::nameRole);
      // Section heads are left out, as only the order of places, names and buttons is compared.
      if (name == QStringLiteral("sectionHead")) continue;
      // Brackets mark a place's row, so that it cannot be confused with a file name or a button
      // text.
      out.push_back(name == QStringLiteral("placeRow") ? "[" + lineText(index).toStdString() + "]"
                                                       : lineText(index).toStdString());
    }
    return out;
  };
  const auto expected = [](const std::vector<std::pair<std::string, int>>& places) {
    std::vector<std::string> out;
    for (const auto& [path, shown] : places) {
      out.push_back("[" + path + "]");
      for (int n = 0; n < shown; ++n) out.push_back(path + " " + std::to_string(n));
      // A count of 5 stands for a closed place, which works because no place here has exactly 5
      // names. So {"/B", 5} expects "[/B]", "/B 0" to "/B 4" and "Show all 20000", while {"/B",
      // 20000} ends in "Show fewer".
      out.push_back(shown == 5 ? "Show all " + std::to_string(path == "/A"   ? 8
                                                              : path == "/B" ? 20000
                                                                             : 7)
                               : std::string("Show fewer"));
    }
    return out;
  };

  // Each of the three places keeps one button whether open or closed, so the button's position is
  // also the place's: 1 is "/B".
  clickLine(page, lines(page, QStringLiteral("showNames")), 1);
  EXPECT_EQ(listed(), expected({{"/A", 5}, {"/B", 20000}, {"/C", 5}}));
  clickLine(page, lines(page, QStringLiteral("showNames")), 2);
  clickLine(page, lines(page, QStringLiteral("showNames")), 0);
  EXPECT_EQ(listed(), expected({{"/A", 8}, {"/B", 20000}, {"/C", 7}}));
  EXPECT_EQ(view.open(), (std::set<std::string>{"/A", "/B", "/C"}));

  // "Show fewer" under the long list: the list no longer holds those names, and the
  // button that was pressed stays in sight.
  clickLine(page, lines(page, QStringLiteral("showNames")), 1);
  EXPECT_EQ(listed(), expected({{"/A", 8}, {"/B", 5}, {"/C", 7}}));
  auto* list = page->findChild<QListView*>(QStringLiteral("linksList"));
  const QModelIndex button = lines(page, QStringLiteral("showNames"))[1];
  // Closing takes 19995 lines out from above the button, so without an adjusted scroll position it
  // could end up out of sight.
  EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(button).center()));
  // A click on a row that is no button does nothing.
  clickLine(page, lines(page, QStringLiteral("placeRow")), 0);
  EXPECT_EQ(app_.page(), Page::links);
  // "/B" left the set when it was closed. "/A" is still in it, which shows that the click on its
  // row did not toggle it.
  EXPECT_EQ(view.open(), (std::set<std::string>{"/A", "/C"}));
}

// Both asides are marked unread, but only the online-only files get a button, hence two rows and
// one button. The other button comes from inboundChecked being false.
TEST_F(ReportViewTest, RowButtonsGoToOtherFoldersAndOnlineFiles) {
  const std::vector<Report::Aside> asides = {
      {.name = "Projects that wouldn't open", .why = "Damaged", .count = 2, .unread = true},
      {.name = "Online-only files", .why = "Not downloaded", .count = 3, .unread = true},
  };
  ReportView view(app_);
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Spring", {}, asides, false)));
  auto* page = view.page(Page::links);
  EXPECT_EQ(lines(page, QStringLiteral("asideRowButton"), LinkRows::buttonRole).size(), 1);
  EXPECT_EQ(lines(page, QStringLiteral("asideRow")).size(), 2);

  // These buttons are part of a line, so they are found by the button's name rather than the
  // line's.
  clickLine(page, lines(page, QStringLiteral("linksFromRowButton"), LinkRows::buttonRole));
  EXPECT_EQ(app_.page(), Page::others);
  EXPECT_NE(dynamic_cast<OthersView*>(view.page(Page::others)), nullptr);
  // The button led away from the links page, which must be current again before its next line can
  // be clicked.
  app_.setPage(Page::links);
  clickLine(view.page(Page::links),
            lines(view.page(Page::links), QStringLiteral("asideRowButton"), LinkRows::buttonRole));
  EXPECT_EQ(app_.page(), Page::online);
}

// This view is built straight from a report, with no Checker behind it. Clicks must then leave the
// links page in place and make no other page.
TEST_F(ReportViewTest, WithoutAnAppOnlyTheLinksPageShowsAndButtonsDoNothing) {
  ReportView view(reportWith("/Jobs/Spring", {reportPlace(Standing::thisMac, 12)}, {}, false), std::nullopt);
  view.resize(1120, 700);
  EXPECT_EQ(view.at(), Page::links);
  click(view.findChild<PlainButton*>(QStringLiteral("row-history")));
  EXPECT_EQ(view.at(), Page::links);
  EXPECT_EQ(view.page(Page::history), nullptr);
  clickLine(view.page(Page::links),
            lines(view.page(Page::links), QStringLiteral("linksFromRowButton"), LinkRows::buttonRole));
  EXPECT_EQ(view.page(Page::others), nullptr);
  auto* exporting = view.findChild<FamilyButton*>(QStringLiteral("export"));
  ASSERT_NE(exporting, nullptr);
  // The export button is still there, but it has no menu to open.
  EXPECT_EQ(exporting->findChild<QMenu*>(), nullptr);
  // The next step still follows from the report: 12 files on this computer and none missing give
  // "Collect 12 files".
  EXPECT_EQ(view.findChild<FamilyButton*>(QStringLiteral("nextStep"))->text(), "Collect 12 files");
}

TEST_F(ReportViewTest, PageTextsAndColours) {
  auto laptop = reportPlace(Standing::thisMac, 1, "/Users/ann/Desktop");
  auto missing = reportPlace(Standing::missing, 4, "/Volumes/Media");
  auto stock = reportPlace(Standing::elsewhere, 3, "/Volumes/Stock");
  // One place for each of three standings, with 4, 1 and 3 files, which gives the 8 linked files
  // expected below.
  Report one = reportWith("/Jobs/Spring", {missing, laptop, stock});
  // A single project, so that the count's singular form is tested.
  one.projects = 1;
  ReportView view(app_);
  app_.setShown(std::make_shared<const Report>(one));
  auto* page = view.page(Page::links);
  // The expected text comes from summaryLine itself, so this checks that the page shows that
  // sentence, not how it is worded.
  EXPECT_EQ(reportTextOf(*page, "headline"), summaryLine(one));
  EXPECT_EQ(reportTextOf(*page, "countFiles") + reportTextOf(*page, "countProjects"), "8 linked files · 1 project");
  const auto rows = lines(page, QStringLiteral("placeRow"));
  ASSERT_EQ(rows.size(), 3);
  // Report order by standing: missing, thisMac, elsewhere.
  EXPECT_EQ(lineText(rows[0], LinkRows::pathRole), "/Volumes/Media");
  // Only the place with standing thisMac carries the laptop mark.
  EXPECT_FALSE(rows[0].data(LinkRows::laptopRole).toBool());
  EXPECT_TRUE(rows[1].data(LinkRows::laptopRole).toBool());
  EXPECT_EQ(lineText(rows[0], LinkRows::usedByRole), "Edit, Promo");
  EXPECT_EQ(lineColor(rows[0]), Palette::text);
  EXPECT_EQ(lineColor(rows[2]), Palette::text2);
  const auto heads = lines(page, QStringLiteral("sectionHead"));
  // Each standing present has its own section head, and only the one for missing files is brown.
  ASSERT_EQ(heads.size(), 3);
  EXPECT_EQ(lineText(heads[0]), "Missing");
  EXPECT_EQ(lineColor(heads[0]), Palette::brown);
  EXPECT_EQ(lineColor(heads[1]), Palette::text2);
  // One file also waits on this computer, but missing files come first in choosing the next step.
  EXPECT_EQ(view.findChild<FamilyButton*>(QStringLiteral("nextStep"))->text(), "Look for 4 files");
}

TEST_F(ReportViewTest, ExportMenuSavesTheShownReport) {
  TempDir disk;
  ReportView view(app_);
  app_.setShown(std::make_shared<const Report>(reportWith("/Jobs/Spring")));
  auto* menu = view.findChild<QMenu*>(QStringLiteral("exportMenu"));
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (const QAction* action : menu->actions()) items << action->text();
  EXPECT_EQ(items, QStringList({"A page to share…", "A spreadsheet…", "Data for other tools…"}));
  // Dark like the panel's gear menu, not the platform's light one.
  EXPECT_EQ(menu->styleSheet(), menuStyle());
  // The fake dialog's answer is set before the action is triggered, because the path is asked for
  // during the trigger.
  dialogs_.saveAnswer = disk / "spring.csv";
  // The second item is the spreadsheet, so the dialog must be asked for "csv" and the saved file
  // then revealed.
  menu->actions()[1]->trigger();
  ASSERT_EQ(dialogs_.saveAsked.size(), 1u);
  EXPECT_EQ(dialogs_.saveAsked[0].second, "csv");
  EXPECT_EQ(dialogs_.revealed, std::vector<std::string>{disk / "spring.csv"});
}

// Runs real checks on a real folder. After the click the test no longer calls setShown, so the new
// count can appear only if the window follows the Checker by itself.
TEST_F(ReportViewTest, CheckAgainChecksTheFolderAndTheWindowFollows) {
  TempDir disk;
  const std::string folder = testing::projectFolder(disk, "Spring", 2);
  app_.check(folder);
  ASSERT_TRUE(waitFor([&] { return app_.state().done() != nullptr; }));
  ReportView view(app_);
  app_.setShown(app_.state().shared());
  const QString before = reportTextOf(*view.page(Page::links), "countProjects");
  EXPECT_EQ(before, " · 2 projects");

  // One more project in a subfolder turns the 2 found before into 3.
  testing::projectFolder(disk, "Spring/More", 1);
  click(view.page(Page::links)->findChild<QAbstractButton*>(QStringLiteral("checkAgain")));
  ASSERT_TRUE(waitFor([&] {
    // The page is fetched anew at each poll, as it can be replaced when the new report arrives.
    const auto* page = view.page(Page::links);
    return page != nullptr && reportTextOf(*page, "countProjects") == " · 3 projects";
  }));
}

// These widgets need no Checker, so the test runs without the fixture. It covers a group's count,
// a line's optional parts, the cutting of long names and a choice's segments.
TEST(PageParts, LinesGroupsAndChoices) {
  // No count and a count of zero differ: the first makes no label at all, the second shows "0".
  PageGroup none(QStringLiteral("Files"), std::nullopt);
  EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("groupCount")), nullptr);
  PageGroup zero(QStringLiteral("Files"), 0);
  EXPECT_EQ(reportTextOf(zero, "groupCount"), "0");

  int taps = 0;
  auto* end = new QLabel(QStringLiteral("12 MB"));
  // Giving a value for `on` makes the line show a tick, which takes the place of the icon although
  // one is given. As the value is false, the name is muted; the empty detail makes no label.
  PageLine both({.name = QStringLiteral("A long name"),
                 .detail = {},
                 .on = false,
                 .icon = Symbol::folder,
                 .tap = [&taps] { ++taps; }},
                end);
  EXPECT_NE(both.findChild<Tick*>(), nullptr);
  EXPECT_EQ(both.findChild<QWidget*>(QStringLiteral("lineIcon")), nullptr);
  EXPECT_EQ(both.findChild<QLabel*>(QStringLiteral("lineDetail")), nullptr);
  EXPECT_EQ(colorOf(both.findChild<QLabel*>(QStringLiteral("lineName"))), Palette::muted);
  ASSERT_NE(both.button(), nullptr);
  click(both.button());
  EXPECT_EQ(taps, 1);
  click(end);  // the trailing part is outside the button
  EXPECT_EQ(taps, 1);
  // Without a tap there is no button, and without a value for `on` the name keeps the normal text
  // colour.
  PageLine plain({.name = QStringLiteral("Plain"), .detail = QStringLiteral("detail")});
  EXPECT_EQ(plain.button(), nullptr);
  EXPECT_EQ(colorOf(plain.findChild<QLabel*>(QStringLiteral("lineName"))), Palette::text);

  // A long name is cut in the middle, and again whenever the width changes.
  const QString longName = QStringLiteral("Start of a very long name, longer than any line could be, at the end");
  PageLine cut({.name = longName, .detail = {}});
  cut.resize(300, 47);
  cut.show();
  QCoreApplication::processEvents();
  auto* name = cut.findChild<OneLine*>(QStringLiteral("lineName"));
  // shown() is the text cut to the width, while text() keeps the full name, so both the start and
  // the end can be checked on the cut form.
  const QString narrow = name->shown();
  EXPECT_TRUE(narrow.startsWith(QStringLiteral("Start"))) << narrow.toStdString();
  EXPECT_TRUE(narrow.endsWith(QStringLiteral("the end"))) << narrow.toStdString();
  EXPECT_EQ(name->text(), longName);
  cut.resize(900, 47);
  QCoreApplication::processEvents();
  EXPECT_GT(name->shown().size(), narrow.size());

  int chosen = -1;
  // The second label is 200 characters long, to reach the limit on a segment's width.
  Choice choice(QStringLiteral("Copies"), {{QStringLiteral("One"), true, [&chosen] { chosen = 0; }},
                                           {QString(200, QLatin1Char('x')), false, [&chosen] { chosen = 1; }}});
  const auto segments = choice.findChildren<PlainButton*>(QStringLiteral("segment"));
  ASSERT_EQ(segments.size(), 2);
  EXPECT_TRUE(segments[0]->selected());
  EXPECT_EQ(segments[1]->maximumWidth(), Choice::kWidest);
  click(segments[1]);
  // The click runs the segment's callback and nothing more; which segment is selected stays as it
  // was given when the choice was made.
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(segments[1]->selected());  // the page decides
}

}  // namespace
}  // namespace vantrel
