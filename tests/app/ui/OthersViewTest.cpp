/*
 * Checks the page that lists other folders and searches them, on a real OtherFolders controller
 * whose store is a file in a temporary folder. A test first writes the store and the defaults it
 * needs; open() then makes the controller, waits until it has loaded, and builds the page. Words
 * are read from the static title() and detail() or from visible labels, and the helpers that look
 * up widgets finish any pending redraw first. A gate shared with the controller lets a test hold a
 * search while it looks at the page.
 */
#include "app/ui/OthersView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/FamilyButton.h"
#include "app/ui/PageLine.h"
#include "core/files/CanonicalPath.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

// Dates count in seconds, so a folder searched at now - kDay reads "yesterday".
constexpr Date kDay = 86400;

// Lets the page finish a redraw: new parts shown, old ones gone.
void finishRedraw() {
  QCoreApplication::processEvents();
  // processEvents() by itself doesn't carry out deleteLater() when no event loop is running around
  // it, so those deletions are delivered explicitly. Without this, replaced parts would still turn
  // up in findChildren().
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The texts of the page's labels named `name`, in order.
QStringList texts(const QWidget& page, const QString& name) {
  finishRedraw();
  QStringList found;
  for (const auto* label : page.findChildren<QLabel*>(name)) {
    if (label->isVisibleTo(&page)) found.append(label->text());
  }
  return found;
}

// Returns the first visible match, or null. The redraw it finishes may delete parts of the page,
// so a pointer from an earlier lookup shouldn't be used after the page has changed.
template <typename T = QWidget>
T* visibleChild(const QWidget& page, const QString& name) {
  finishRedraw();
  for (auto* widget : page.findChildren<T*>(name)) {
    if (widget->isVisibleTo(&page)) return widget;
  }
  return nullptr;
}

bool has(const QWidget& page, const QString& name) { return visibleChild(page, name) != nullptr; }

class OthersPage : public ::testing::Test {
 protected:
  // The gate is opened first, so that no search is still held when the objects it uses go away.
  // Then the page goes before the controller it refers to, and the controller before the
  // background it runs on.
  void TearDown() override {
    awake->open();
    view.reset();
    folders.reset();
    background.reset();
  }

  std::string store() const { return disk / "data/others.json"; }

  // Writes the store as the test says before the controller reads it.
  void stored(const Others::Edit& edit) {
    // The folder "data" doesn't exist in a fresh temporary folder and has to be there before the
    // store is written.
    std::filesystem::create_directories(disk / "data");
    Others::change(store(), edit);
  }

  // An earlier page is dropped before its controller is replaced, since it refers to that
  // controller. The wait is an EXPECT because ASSERT can't be used in a function that returns a
  // value.
  OthersView& open(std::vector<std::string> ideas = {}) {
    view.reset();
    folders = std::make_unique<OtherFolders>(
        *background, store(), OtherFolders::Services{.defaults = defaults, .awake = [this] { return awake; }});
    EXPECT_TRUE(waitFor([&] { return folders->loaded(); }));
    view = std::make_unique<OthersView>(*folders, std::move(ideas), dialogs);
    view->resize(900, 600);
    view->show();
    return *view;
  }

  QString title() const { return OthersView::title(*folders); }
  QString detail() const { return OthersView::detail(*folders); }
  void click(const QString& name) {
    auto* button = visibleChild<QAbstractButton>(*view, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
  }
  // False for a missing button as well as for one of another kind, so a false result alone doesn't
  // show that the button is there.
  bool gold(const QString& name) const {
    const auto* button = visibleChild<FamilyButton>(*view, name);
    return button != nullptr && button->kind() == FamilyButton::Kind::gold;
  }

  TempDir disk;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  FakeDialogs dialogs;
  // Held by pointers, like the controller and the page, so that TearDown can end them in its own
  // order instead of leaving it to the members' order.
  std::unique_ptr<Background> background = std::make_unique<Background>();
  std::unique_ptr<OtherFolders> folders;
  std::unique_ptr<OthersView> view;
};

TEST_F(OthersPage, WithoutFoldersItOffersToAddThem) {
  const std::string near = disk.folder("Clients/Acme");
  OthersView& page = open({near});
  EXPECT_EQ(title(), "No other folders yet.");
  EXPECT_EQ(detail(),
            "Add the folders where you keep projects. Vantrel reads which files they use, to tell what breaks when a "
            "folder moves.");
  EXPECT_TRUE(has(page, "searchAtNight"));
  EXPECT_TRUE(has(page, "nightFrom"));
  EXPECT_FALSE(has(page, "othersColumns"));
  EXPECT_TRUE(has(page, "ideasHead"));
  EXPECT_TRUE(gold("addFolder"));
  EXPECT_FALSE(has(page, "searchNow"));
  EXPECT_FALSE(has(page, "stop"));

  click("addIdea");
  ASSERT_TRUE(waitFor([&] { return folders->rows().size() == 1; }));
  // Rows are identified by canonical path. The temporary folder may be reached through a link, so
  // the plain path might not match.
  EXPECT_EQ(folders->rows()[0].id, canonicalPath(near));
  // Listed now: no longer an idea, and the page has its table and its search.
  EXPECT_FALSE(has(page, "ideasHead"));
  EXPECT_TRUE(has(page, "othersColumns"));
  // Gold moves on with the user's next step: adding a folder while there is none, searching once
  // one is listed.
  EXPECT_FALSE(gold("addFolder"));
  EXPECT_TRUE(gold("searchNow"));
}

TEST_F(OthersPage, WordsFollowTheIndex) {
  const Date now = vantrel::now();
  const std::string jobs = disk.folder("Jobs");
  stored([&](Others& index) {
    index.folders.emplace_back(jobs);
    index.folders.back().searched = now - kDay;
    index.folders.emplace_back("/Volumes/Gone/Archive");
    index.folders.back().searched = now;
    // Even numbers go to the first folder and odd ones to the second, so 1,204 projects give 602
    // each. Numbers 0, 1 and 2 carry a reason, which makes the 3 that couldn't be read.
    for (int p = 0; p < 1204; ++p) {
      Others::Project project;
      if (p < 3) project.why = "It's damaged.";
      index.projects.emplace((p % 2 == 0 ? jobs : std::string("/Volumes/Gone/Archive")) + "/p" + std::to_string(p),
                             project);
    }
  });
  OthersView& page = open();
  EXPECT_EQ(title(), "1,204 projects read.");
  // One folder was searched yesterday and one today; the sentence tells the older date, while the
  // rows below keep their own.
  EXPECT_EQ(detail(),
            "Last searched yesterday. Searched again each night while this Mac is on. 3 projects couldn't be read.");
  EXPECT_EQ(texts(page, "projects"), QStringList({"602", "602"}));
  EXPECT_EQ(texts(page, "searched"), QStringList({"yesterday", "today"}));
  // This lookup doesn't filter by visibility. It relies on texts() above having finished the
  // redraw, so that no replaced rows are left.
  const auto rows = page.findChildren<PageLine*>("folderRow");
  ASSERT_EQ(rows.size(), 2);
  // All labels of a row are joined, so the test needn't know which one holds the text, and a
  // failure prints the whole row.
  const auto rowTexts = [](const PageLine* row) {
    QStringList all;
    for (const auto* label : row->findChildren<QLabel*>()) all.append(label->text());
    return all.join('|');
  };
  EXPECT_TRUE(rowTexts(rows[0]).contains("Jobs")) << rowTexts(rows[0]).toStdString();
  EXPECT_TRUE(rowTexts(rows[1]).contains("Not reachable from this Mac right now")) << rowTexts(rows[1]).toStdString();

  // Night off: no hours, no promise of a night search.
  visibleChild(page, "searchAtNight")->findChildren<QAbstractButton*>()[1]->click();
  // The click went to the second button of the switch, the one that turns night searches off.
  EXPECT_FALSE(folders->night());
  EXPECT_FALSE(has(page, "nightFrom"));
  EXPECT_EQ(detail(), "Last searched yesterday. 3 projects couldn't be read.");
}

TEST_F(OthersPage, OneFolderNeverSearched) {
  const std::string work = disk.folder("Work");
  stored([&](Others& index) {
    index.folders.emplace_back(work);
    index.projects.emplace(work + "/Edit.prproj", Others::Project{});
  });
  // Set before open(), so that the controller finds it when it is made.
  defaults->setValue("night", false);
  OthersView& page = open();
  EXPECT_EQ(title(), "1 project read.");
  // A stored project counts as read even though its folder has no search date. With a date
  // missing, the sentence says so instead of naming a day.
  EXPECT_EQ(detail(), "Not all searched yet.");
  EXPECT_EQ(texts(page, "projects"), QStringList({"1"}));
  EXPECT_EQ(texts(page, "searched"), QStringList({"not yet"}));
  EXPECT_FALSE(has(page, "nightFrom"));

  click("remove");
  ASSERT_TRUE(waitFor([&] { return folders->rows().empty(); }));
  EXPECT_FALSE(has(page, "othersColumns"));
  EXPECT_EQ(title(), "No other folders yet.");
}

TEST_F(OthersPage, HourPickersSetTheNight) {
  OthersView& page = open();
  auto* from = visibleChild<QPushButton>(page, "nightFromHour");
  ASSERT_NE(from, nullptr);
  // The defaults are empty here, so 8 PM and 6 AM are the hours used when none are saved.
  EXPECT_EQ(from->text(), "8 PM");
  EXPECT_EQ(visibleChild<QPushButton>(page, "nightToHour")->text(), "6 AM");
  auto* menu = from->menu();
  // One entry for each hour, with the index as the hour: 0 is 12 AM and 22 is 10 PM.
  ASSERT_EQ(menu->actions().size(), 24);
  EXPECT_EQ(menu->actions()[0]->text(), "12 AM");
  menu->actions()[22]->trigger();
  EXPECT_EQ(folders->from(), 22);
  EXPECT_EQ(defaults->value("nightFrom"), QVariant(22));
  // The button is looked up again because the redraw may have replaced the one held in `from`.
  EXPECT_EQ(visibleChild<QPushButton>(page, "nightFromHour")->text(), "10 PM");
}

TEST_F(OthersPage, AddAFolderAsksForIt) {
  open();
  click("addFolder");  // cancelled
  // A cancelled question is still recorded, as the pair of button text and prompt, but adds no
  // folder.
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], std::make_pair(std::string("Add"), std::string("Choose a folder where you keep projects.")));
  const std::string work = projectFolder(disk, "Work", 3);
  dialogs.answer = work;
  click("addFolder");
  ASSERT_TRUE(waitFor([&] { return folders->rows().size() == 1; }));
  EXPECT_EQ(folders->rows()[0].id, canonicalPath(work));
}

TEST_F(OthersPage, SearchShowsItsProgressAndStops) {
  const std::string work = projectFolder(disk, "Work", 4);
  stored([&](Others& index) { index.add(work); });
  OthersView& page = open();
  QStringList details;
  // Single steps of a search pass too quickly to be caught from outside, so the detail is noted at
  // each published step. Steps with an empty name are left out: there, no project is being read
  // yet.
  QObject::connect(folders.get(), &OtherFolders::published, view.get(), [&] {
    if (folders->now() && !folders->now()->name.empty()) details.append(detail());
  });

  // The gate holds the search at its beginning, so the checks below see the looking stage without
  // racing against it.
  awake->gate();
  click("searchNow");
  EXPECT_EQ(title(), "Searching other folders…");
  EXPECT_EQ(detail(), "Looking for projects. You can close this window.");
  EXPECT_TRUE(has(page, "stop"));
  EXPECT_FALSE(has(page, "searchNow"));
  // No count is shown as long as the number of projects isn't known.
  EXPECT_FALSE(has(page, "searchCount"));
  click("stop");
  awake->open();
  ASSERT_TRUE(waitFor([&] { return !folders->now(); }));
  // A stopped search leaves no search date behind, so the folder still counts as not searched.
  EXPECT_FALSE(folders->searched());
  EXPECT_TRUE(has(page, "searchNow"));

  click("searchNow");
  ASSERT_TRUE(waitFor([&] { return !folders->now(); }));
  ASSERT_FALSE(details.isEmpty());
  EXPECT_TRUE(details.front().startsWith("Reading ")) << details.front().toStdString();
  EXPECT_TRUE(details.front().endsWith(". You can close this window."));
  EXPECT_EQ(title(), "4 projects read.");
}

// A listed folder hides itself and what lies below it, compared by whole path parts. "/Jobs/Acme"
// hides "/Jobs/Acme/Spring" but not "/Jobs/Acme Two", which merely starts with the same letters,
// nor its parent "/Jobs". An empty result is fine.
TEST(OthersIdeas, ListedFoldersAndWhatTheyHoldAreLeftOut) {
  const std::vector<OtherFolders::Row> rows = {{.id = "/Jobs/Acme"}, {.id = "/Volumes/Media"}};
  struct Case {
    std::vector<std::string> ideas, shown;
  };
  const Case cases[] = {
      {{"/Jobs/Acme", "/Jobs/Acme/Spring", "/Jobs/Acme Two", "/Jobs"}, {"/Jobs/Acme Two", "/Jobs"}},
      {{"/Volumes/Media/x", "/Volumes/Mediax"}, {"/Volumes/Mediax"}},
      {{"/Jobs/Acme"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(OthersView::shownIdeas(rows, c.ideas), c.shown);
}

}  // namespace
}  // namespace vantrel
