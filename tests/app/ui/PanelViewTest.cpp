/*
 * Checks the small panel by handing it made-up values and reading its widgets and, where the
 * application matters, by running it on a real Checker. showing() packs a state, recent reports
 * and counts of old projects into PanelView::Values, and setValues() puts them on the panel. A
 * panel made with nullptr has no application: it draws the same states, but its clicks reach
 * nothing beyond the callback in the values. With a Checker, clicks end in its state, its page or
 * its openReport callback, and the changes it announces come back to the panel.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <set>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/state/Support.h"
#include "app/state/Wording.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/IconButton.h"
#include "app/ui/Palette.h"
#include "app/ui/PanelView.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Symbol.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::TempDir;

// The tests here depend on the standing and the number of files; the rest is filler. Several
// places may share a standing, and the panel adds them up.
Report::Place place(Standing standing, std::int64_t files) {
  return Report::Place(standing, "Footage", "Footage", {"Edit"}, files, 0, "");
}

// A canned report of a folder at `root`.
Report report(const std::string& name, const std::string& root, std::int64_t projects = 3,
              std::vector<Report::Place> places = {}, std::vector<Report::Aside> asides = {},
              bool inboundChecked = false) {
  Report made(name, "Work › Clients", projects, std::move(places), std::move(asides), inboundChecked);
  // The constructor takes no root, so it is set afterwards. The panel needs it to find the
  // report's count of old projects and to tell where the folder lies.
  made.root = root;
  return made;
}

QString textOf(const QWidget& parent, const char* name) {
  const auto* label = parent.findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QStringLiteral("<none>");
}

// aboutToShow is emitted by hand so that the panel fills the menu as for a real opening, without a
// popup that would wait for the user. A panel without a menu gives "<no menu>".
QStringList menuEntries(PanelView& panel) {
  auto* gear = panel.findChild<QToolButton*>(QStringLiteral("gear"));
  if (gear == nullptr || gear->menu() == nullptr) return {QStringLiteral("<no menu>")};
  emit gear->menu()->aboutToShow();
  QStringList entries;
  for (const QAction* action : gear->menu()->actions()) entries << action->text();
  return entries;
}

// Needs a panel with an application, as there is no menu otherwise. Callers look an entry up anew
// before each trigger, since each opening may build new ones. Null means there is no entry with
// exactly this text.
QAction* entry(PanelView& panel, const QString& text) {
  auto* gear = panel.findChild<QToolButton*>(QStringLiteral("gear"));
  emit gear->menu()->aboutToShow();
  for (QAction* action : gear->menu()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Copies each report, so callers can pass temporaries while the panel keeps its own shared ones.
std::vector<SharedReport> shared(const std::vector<Report>& reports) {
  std::vector<SharedReport> out;
  for (const auto& report : reports) out.push_back(std::make_shared<const Report>(report));
  return out;
}

PanelState::Done doneWith(const Report& report) { return {std::make_shared<const Report>(report)}; }

// The callback for opening a report does nothing here; a test that wants to see it called writes
// its values out in full. The map goes from a report's root to its number of old projects.
PanelView::Values showing(PanelState state, const std::vector<Report>& recent = {},
                          std::map<std::string, std::int64_t> old = {}) {
  return {std::move(state), shared(recent), [](const SharedReport&) {}, std::move(old)};
}

class PanelViewTest : public ::testing::Test {
 protected:
  // A Checker with nothing recent, in a data folder of its own, once it has read it.
  Checker& app() {
    // Made on first use, so tests that need no application don't start one. The recent reports are
    // read in the background, and waiting for them keeps a late answer from changing a panel in
    // the middle of a test.
    if (!checker_) {
      checker_ = std::make_unique<Checker>(background_, dialogs_, data_.path());
      EXPECT_TRUE(testing::waitFor([&] { return checker_->recentRead(); }));
    }
    return *checker_;
  }

  // Members are destroyed in reverse order: the Checker goes first, while the dialogs, the
  // background and the data folder it was given still exist.
  TempDir data_;
  Background background_{1};
  FakeDialogs dialogs_;
  std::unique_ptr<Checker> checker_;
};

TEST_F(PanelViewTest, EmptyStateShowsTheDropTarget) {
  PanelView panel(nullptr);
  // The width is fixed; the tests on long names and on the fitting size count on the same 380.
  EXPECT_EQ(panel.width(), 380);
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("dropTarget")), nullptr);
  EXPECT_EQ(textOf(panel, "dropText"), QStringLiteral("Drop a project folder"));
  EXPECT_EQ(textOf(panel, "note"), QStringLiteral("Checking changes nothing"));
  auto* choose = panel.findChild<FamilyButton*>(QStringLiteral("choose"));
  ASSERT_NE(choose, nullptr);
  EXPECT_EQ(choose->text(), QStringLiteral("Choose…"));
  EXPECT_EQ(choose->kind(), FamilyButton::Kind::ghost);
  EXPECT_TRUE(choose->small());
  EXPECT_EQ(textOf(panel, "home"), QStringLiteral("Vantrel"));
  EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("place")), nullptr);
  EXPECT_TRUE(panel.findChildren<QAbstractButton*>(QStringLiteral("recent")).isEmpty());
}

TEST_F(PanelViewTest, CheckingStateCountsFromTheNextProject) {
  // The label counts the project being read, one more than those done: 2 done of 14 reads "3 of
  // 14", while the line stands at 2/14. With no total yet the panel says it is looking, and the
  // line stays at 0.0 instead of dividing by zero. While the report is made no further project is
  // counted, so 1500 done stays "1500 of 1500". The last two fields have defaults, which just the
  // final row overrides.
  const struct Case {
    std::int64_t done;
    std::int64_t of;
    const char* label;
    double fraction;
    bool reporting = false;
    const char* now = "Reading Open.aep";
  } cases[] = {
      {0, 0, "Looking for projects", 0.0},
      {2, 14, "Checking · 3 of 14 projects", 2.0 / 14},
      {0, 1, "Checking · 1 of 1 projects", 0.0},
      {1, 1, "Checking · 2 of 1 projects", 1.0},
      {1499, 1500, "Checking · 1500 of 1500 projects", 1499.0 / 1500},
      // Every project read, the report being made: nothing claims a project is being read.
      {1500, 1500, "Checking · 1500 of 1500 projects", 1.0, true, "Making the report"},
  };
  // With motion on, the line could still be on its way to the new value. Off, fraction() can be
  // read straight after setValues(). The switch is global, so it is turned on again at the end.
  setMotion(Motion::off);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh panel for each case, so no case sees the progress of the one before.
    PanelView panel(nullptr);
    panel.setValues(showing(PanelState{PanelState::Checking{"Spring", "Open.aep", c.done, c.of, c.reporting}}));
    EXPECT_EQ(textOf(panel, "stateLabel"), QString::fromUtf8(c.label));
    EXPECT_EQ(textOf(panel, "name"), QStringLiteral("Spring"));
    EXPECT_EQ(textOf(panel, "reading"), QString::fromUtf8(c.now));
    const auto* line = panel.findChild<ProgressLine*>(QStringLiteral("progress"));
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->fraction(), c.fraction);
    const auto* stop = panel.findChild<IconButton*>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop"));
    EXPECT_EQ(stop->symbol(), Symbol::xmark);
  }
  setMotion(Motion::on);
}

TEST_F(PanelViewTest, DoneStateHeaderAndStandings) {
  // The header groups thousands and picks the noun: 1 is "project", 0 and 1,250 are "projects".
  const struct Case {
    std::int64_t projects;
    const char* header;
  } cases[] = {{1, "Spring · 1 project"}, {1250, "Spring · 1,250 projects"}, {0, "Spring · 0 projects"}};
  for (const Case& c : cases) {
    PanelView panel(nullptr);
    // The two missing places stand apart on purpose: they must become a single row of 2 + 1 = 3
    // files.
    const Report shown =
        report("Spring", "/home/ann/Spring", c.projects,
               {place(Standing::missing, 2), place(Standing::inside, 1250), place(Standing::missing, 1)});
    panel.setValues(showing(PanelState{doneWith(shown)}));
    EXPECT_EQ(textOf(panel, "stateLabel"), QString::fromUtf8(c.header));
    // Compared with the function that words the summary, so its text can change without touching
    // this test.
    EXPECT_EQ(textOf(panel, "headline"), summaryLine(shown));
    const auto* clear = panel.findChild<IconButton*>(QStringLiteral("clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear"));

    // Only standings with files, in raw-value order, counts in plain digits.
    const auto rows = panel.findChildren<QWidget*>(QStringLiteral("standing"));
    // Three places, but two standings among them. The others have no files and get no row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(textOf(*rows[0], "title"), standingTitle(Standing::missing));
    EXPECT_EQ(textOf(*rows[0], "count"), QStringLiteral("3"));
    EXPECT_EQ(textOf(*rows[1], "title"), standingTitle(Standing::inside));
    // Unlike the project count in the header, the count of a row isn't grouped: "1250", not
    // "1,250".
    EXPECT_EQ(textOf(*rows[1], "count"), QStringLiteral("1250"));
    // The title of the missing row has the main text colour, whereas the count of the inside row
    // has the second one.
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("title"))->palette().color(QPalette::WindowText),
              Palette::text);
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("count"))->palette().color(QPalette::WindowText),
              Palette::text2);
    // One rule more than there are rows: two rows give three. Without rows a single rule is left,
    // which the next test checks.
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("standings"))->findChildren<Hair*>().size(), 3);
  }
}

TEST_F(PanelViewTest, ReportWithoutLinksHasOneClosingRule) {
  PanelView panel(nullptr);
  panel.setValues(showing(PanelState{doneWith(report("Empty", "/home/ann/Empty"))}));
  const auto* standings = panel.findChild<QWidget*>(QStringLiteral("standings"));
  ASSERT_NE(standings, nullptr);
  EXPECT_TRUE(panel.findChildren<QWidget*>(QStringLiteral("standing")).isEmpty());
  EXPECT_EQ(standings->findChildren<Hair*>().size(), 1);
  // With no links to count, the headline must still say something.
  EXPECT_FALSE(textOf(panel, "headline").isEmpty());
}

TEST_F(PanelViewTest, DoneStateNoteSaysWhatWasNotRead) {
  // The two asides differ in the flag that decides the note: true makes the panel say that some
  // files weren't read, false leaves the note alone.
  const Report::Aside unread{"Projects not read", "damaged", 1, true, std::nullopt};
  const Report::Aside counted{"Auto-saves", "not read", 4, false, std::nullopt};
  // Unread files win over the state of the other folders, whether those were searched or not and
  // wherever the aside stands in the list. Without unread files the note tells whether other
  // folders were searched.
  const struct Case {
    std::vector<Report::Aside> asides;
    bool inboundChecked;
    const char* note;
  } cases[] = {
      {{unread}, true, "Some files not read"},
      {{counted, unread}, false, "Some files not read"},
      {{counted}, true, "Other folders searched"},
      {{}, false, "Other folders not checked"},
  };
  for (const Case& c : cases) {
    PanelView panel(nullptr);
    panel.setValues(
        showing(PanelState{doneWith(report("Spring", "/home/ann/Spring", 3, {}, c.asides, c.inboundChecked))}));
    EXPECT_EQ(textOf(panel, "note"), QString::fromUtf8(c.note));
  }
}

TEST_F(PanelViewTest, CleanUpNeedsAnAppAndOldProjects) {
  const Report shown = report("Spring", "/home/ann/Spring");
  // Builds a panel of its own for each call and returns just whether the button is there, because
  // the panel and its widgets are gone once the call ends.
  const auto cleanUp = [&](Checker* checker, std::map<std::string, std::int64_t> old) {
    PanelView panel(checker);
    panel.setValues(showing(PanelState{doneWith(shown)}, {}, std::move(old)));
    return panel.findChild<FamilyButton*>(QStringLiteral("cleanUp")) != nullptr;
  };
  // Both conditions are needed. The first call lacks the application, the second has no counts,
  // and the third has a count for another root; the fourth, with a count under the shown report's
  // own root, gets the button.
  EXPECT_FALSE(cleanUp(nullptr, {{shown.root, 2}}));
  EXPECT_FALSE(cleanUp(&app(), {}));
  EXPECT_FALSE(cleanUp(&app(), {{"/home/ann/Other", 2}}));
  EXPECT_TRUE(cleanUp(&app(), {{shown.root, 2}}));

  std::vector<std::string> opened;
  // The Checker calls this to bring up a report. Noting the root shows which report was asked for
  // without opening a window.
  app().openReport = [&](const SharedReport& r) { opened.push_back(r->root); };
  PanelView panel(&app());
  panel.setValues(showing(PanelState{doneWith(shown)}, {}, {{shown.root, 2}}));
  auto* button = panel.findChild<FamilyButton*>(QStringLiteral("cleanUp"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Clean up"));
  EXPECT_EQ(button->kind(), FamilyButton::Kind::ghost);
  QTest::mouseClick(button, Qt::LeftButton);
  // One click does two things: it asks for the shown report and turns the application to the page
  // for cleaning up.
  EXPECT_EQ(opened, std::vector<std::string>{shown.root});
  EXPECT_EQ(app().page(), Page::clean);
}

TEST_F(PanelViewTest, InOtherFoldersLeadsToTheOtherFoldersPage) {
  const Report shown = report("Spring", "/home/ann/Spring", 3,
                              {place(Standing::missing, 2), place(Standing::elsewhere, 4)});
  std::vector<std::string> opened;
  app().openReport = [&](const SharedReport& r) { opened.push_back(r->root); };
  PanelView panel(&app());
  panel.setValues(showing(PanelState{doneWith(shown)}));
  // Rows follow the order of the standings, so the missing files come first and those in other
  // folders second.
  const auto rows = panel.findChildren<QWidget*>(QStringLiteral("standing"));
  ASSERT_EQ(rows.size(), 2);
  // Only the row of files in other folders leads somewhere.
  EXPECT_EQ(qobject_cast<QAbstractButton*>(rows[0]), nullptr);
  auto* elsewhere = qobject_cast<QAbstractButton*>(rows[1]);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(textOf(*rows[1], "title"), QStringLiteral("In other folders"));
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{shown.root});
  // Here too the click both opens the report and picks the page; a report opened without the page
  // would leave the user in the wrong place.
  EXPECT_EQ(app().page(), Page::others);

  // Without an application there is no window to open.
  PanelView alone(nullptr);
  alone.setValues(showing(PanelState{doneWith(shown)}));
  for (auto* row : alone.findChildren<QWidget*>(QStringLiteral("standing"))) {
    EXPECT_EQ(qobject_cast<QAbstractButton*>(row), nullptr);
  }
}

TEST_F(PanelViewTest, OpenReportAndRecentRowsOpenTheirReport) {
  Report older = report("Autumn", "/home/ann/Autumn", 2, {place(Standing::inside, 1)});
  // Set to now so that the row reads "checked today".
  older.checked = now();
  const Report shown = report("Spring", "/home/ann/Spring");
  std::vector<std::string> opened;
  PanelView panel(nullptr);
  // The values are written out because showing() would pass a callback that does nothing. Reports
  // open through this callback, so it works on a panel without an application.
  panel.setValues(
      {PanelState{doneWith(shown)}, shared({older}), [&](const SharedReport& r) { opened.push_back(r->name); }, {}});

  auto* open = panel.findChild<FamilyButton*>(QStringLiteral("openReport"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), QStringLiteral("Open report"));
  EXPECT_EQ(open->kind(), FamilyButton::Kind::gold);
  EXPECT_TRUE(open->small());
  QTest::mouseClick(open, Qt::LeftButton);

  const auto rows = panel.findChildren<QAbstractButton*>(QStringLiteral("recent"));
  // The shown report isn't among the recent ones passed in, so exactly one row is expected.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(textOf(*rows[0], "recentName"), QStringLiteral("Autumn"));
  EXPECT_EQ(textOf(*rows[0], "recentDetail"), QStringLiteral("1 linked file · checked today"));
  // A click anywhere on the row, its texts included.
  panel.resize(panel.fittingSize());
  // The panel is sized and shown first, so that its layout gives the row's label a real place for
  // the click.
  panel.show();
  // The click is sent to the label and not to the row: the label must let it through to the button
  // around it. The result lists Spring from "Open report" first, then Autumn from the row.
  QTest::mouseClick(rows[0]->findChild<QLabel*>(QStringLiteral("recentName")), Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{"Spring", "Autumn"}));
}

TEST_F(PanelViewTest, RecentDetailGroupsTheTotal) {
  // The total runs across standings: 1000 + 234 gives "1,234", grouped by thousands.
  Report many = report("Autumn", "/home/ann/Autumn", 2, {place(Standing::inside, 1000), place(Standing::missing, 234)});
  // Three days back. The expected text is put together with daysAgo(), so this test checks that
  // the age is shown, not how it is worded.
  many.checked = now() - 3 * 86400;
  PanelView panel(nullptr);
  panel.setValues(showing(PanelState{}, {many}));
  EXPECT_EQ(textOf(panel, "recentDetail"), QStringLiteral("1,234 linked files · checked ") + daysAgo(many.checked));
  EXPECT_EQ(panel.findChildren<Hair*>().size(), 2);  // above the recent rows and above the footer
}

TEST_F(PanelViewTest, ControlsDoNothingWithoutAnApp) {
  const Report shown = report("Spring", "/home/ann/Spring");
  PanelView panel(nullptr);
  panel.setValues(showing(PanelState{doneWith(shown)}));
  // The panel doesn't clear itself: without an application to take the click, both its values and
  // its drawn state stay as they are.
  QTest::mouseClick(panel.findChild<IconButton*>(QStringLiteral("clear")), Qt::LeftButton);
  EXPECT_NE(panel.values().state.done(), nullptr);
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("done")), nullptr);

  // New values may replace the widgets, so each control is looked up after the call that brings it
  // up.
  panel.setValues(showing(PanelState{PanelState::Checking{"Spring", "a.aep", 1, 3}}));
  QTest::mouseClick(panel.findChild<IconButton*>(QStringLiteral("stop")), Qt::LeftButton);
  EXPECT_NE(panel.values().state.checking(), nullptr);

  panel.setValues(showing(PanelState{}));
  QTest::mouseClick(panel.findChild<FamilyButton*>(QStringLiteral("choose")), Qt::LeftButton);
  // With no application behind the panel, the click on Choose must not lead to a question for a
  // folder.
  EXPECT_TRUE(dialogs_.asked.empty());

  // The gear is a plain symbol: there is no menu.
  auto* gear = panel.findChild<QWidget*>(QStringLiteral("gear"));
  ASSERT_NE(gear, nullptr);
  EXPECT_EQ(qobject_cast<QToolButton*>(gear), nullptr);
  // The symbol's name is kept as a widget property, which lets the test see which one is drawn
  // without comparing pixels.
  EXPECT_EQ(gear->property("symbol").toString(), QStringLiteral("gearshape"));
}

TEST_F(PanelViewTest, ControlsActThroughTheApp) {
  PanelView panel(&app());
  ASSERT_NE(panel.findChild<FamilyButton*>(QStringLiteral("choose")), nullptr);
  QTest::mouseClick(panel.findChild<FamilyButton*>(QStringLiteral("choose")), Qt::LeftButton);
  EXPECT_EQ(dialogs_.asked.size(), 1u);  // the answer is a cancel

  // The report is put on the panel directly, without a check. That the panel turns empty after the
  // click shows that Clear goes through the Checker and its answer finds the way back.
  panel.setValues(showing(PanelState{doneWith(report("Spring", "/home/ann/Spring"))}));
  QTest::mouseClick(panel.findChild<IconButton*>(QStringLiteral("clear")), Qt::LeftButton);
  EXPECT_TRUE(app().state().empty());
  EXPECT_TRUE(panel.values().state.empty());
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("dropTarget")), nullptr);
  EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("done")), nullptr);
}

TEST_F(PanelViewTest, FollowsTheAppThroughACheck) {
  const TempDir disk;
  // Three projects, so the total of 3 in the labels below comes from a real search of this folder.
  const std::string folder = testing::projectFolder(disk, "Spring", 3);
  PanelView panel(&app());
  std::vector<QString> labels;
  std::set<const ProgressLine*> lines;
  // Slots run in the order they were connected. This one is connected after the panel was built,
  // so a panel that connects while being built has already redrawn when the label is read here.
  QObject::connect(&app(), &Checker::stateChanged, &panel, [&](const PanelState& state) {
    if (state.checking() == nullptr) return;
    labels.push_back(textOf(panel, "stateLabel"));
    // Collects addresses, not values: a rebuilt line would add a second entry to the set.
    lines.insert(panel.findChild<ProgressLine*>(QStringLiteral("progress")));
  });
  app().check(folder);
  // Waits for the drawn result and not for the Checker's state, because the checks below read the
  // panel.
  ASSERT_TRUE(testing::waitFor([&] { return panel.findChild<QWidget*>(QStringLiteral("done")) != nullptr; }));
  ASSERT_FALSE(labels.empty());
  // One matching label is enough. Earlier steps may still say that projects are being looked for,
  // before a total is known.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& label) {
    return label.startsWith(QStringLiteral("Checking · ")) && label.endsWith(QStringLiteral(" of 3 projects"));
  }));
  // Each step moves the same progress line in place: a step comes for every project.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(textOf(panel, "stateLabel").endsWith(QStringLiteral(" · 3 projects")));
  EXPECT_EQ(textOf(panel, "home"), QStringLiteral("This Mac"));
  // The shown report is not listed again among the recent ones.
  EXPECT_EQ(app().recent().size(), 1u);
  EXPECT_TRUE(panel.findChildren<QAbstractButton*>(QStringLiteral("recent")).isEmpty());
}

TEST_F(PanelViewTest, GearMenuEntriesInOrder) {
  const Report shown = report("Spring", "/home/ann/Spring");
  const Report second = report("Autumn", "/home/ann/Autumn");
  // The "&" matters: in a menu text a single one marks the shortcut letter and vanishes, so the
  // panel has to double it to "Tom && Jerry".
  const Report third = report("Tom & Jerry", "/home/ann/Tom");
  PanelView panel(&app());

  // The shown report counts for the menu although it isn't a recent one: it has old projects and
  // gets the entry. The recent one has none and gets no entry.
  panel.setValues(showing(PanelState{doneWith(shown)}, {second}, {{shown.root, 3}}));
  EXPECT_EQ(menuEntries(panel), (QStringList{QStringLiteral("Clean up “Spring”…"), QStringLiteral("Check for updates…"),
                                             QStringLiteral("Report a problem…"), QStringLiteral("Quit Vantrel")}));

  panel.setValues(showing(PanelState{}, {second, third}, {{third.root, 1}, {second.root, 2}}));
  // Nothing is shown now, yet each recent report with old projects has an entry of its own, ahead
  // of the fixed ones.
  EXPECT_EQ(menuEntries(panel),
            (QStringList{QStringLiteral("Clean up “Autumn”…"), QStringLiteral("Clean up “Tom && Jerry”…"),
                         QStringLiteral("Check for updates…"), QStringLiteral("Report a problem…"),
                         QStringLiteral("Quit Vantrel")}));

  // The Claude application counts as installed once its desktop entry is there.
  const TempDir share;
  share.write("applications/com.anthropic.claudefordesktop.desktop",
              "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true %u\n");
  // Desktop entries are found in the "applications" folder below each folder in XDG_DATA_DIRS. The
  // variable belongs to the whole process, so its old value is kept here and put back at the end.
  const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(share.path()));
  // No counts of old projects this time, so "Add to Claude…" stands first and is the one entry
  // besides the fixed three.
  panel.setValues(showing(PanelState{}, {second}, {}));
  EXPECT_EQ(menuEntries(panel), (QStringList{QStringLiteral("Add to Claude…"), QStringLiteral("Check for updates…"),
                                             QStringLiteral("Report a problem…"), QStringLiteral("Quit Vantrel")}));
  qputenv("XDG_DATA_DIRS", dirs);
}

TEST_F(PanelViewTest, GearMenuActions) {
  const Report shown = report("Spring", "/home/ann/Spring");
  std::vector<std::string> opened;
  app().openReport = [&](const SharedReport& r) { opened.push_back(r->root); };
  PanelView panel(&app());
  panel.setValues(showing(PanelState{doneWith(shown)}, {}, {{shown.root, 3}}));

  entry(panel, QStringLiteral("Clean up “Spring”…"))->trigger();
  EXPECT_EQ(opened, std::vector<std::string>{shown.root});
  EXPECT_EQ(app().page(), Page::clean);

  // Has to leave the Checker in its reporting state; the test doesn't go on to send anything.
  entry(panel, QStringLiteral("Report a problem…"))->trigger();
  EXPECT_TRUE(app().reporting());

  std::vector<bool> asked;
  // The panel doesn't look for updates itself. It sends a signal saying whether canary versions
  // are wanted.
  QObject::connect(&panel, &PanelView::updatesAsked, &panel, [&](bool canary) { asked.push_back(canary); });
  entry(panel, QStringLiteral("Check for updates…"))->trigger();
  EXPECT_EQ(asked, std::vector<bool>{false});
  // The setting is read at each click, not when the panel is made. Missing gives false and true
  // gives true, while 7 gives false again: a number doesn't pass for a yes. The temporary
  // QSettings writes its value out when it is destroyed at the end of the statement, before the
  // next click.
  QSettings(QString::fromStdString(support().settings), QSettings::IniFormat)
      .setValue(QStringLiteral("TackCanary"), true);
  entry(panel, QStringLiteral("Check for updates…"))->trigger();
  QSettings(QString::fromStdString(support().settings), QSettings::IniFormat).setValue(QStringLiteral("TackCanary"), 7);
  entry(panel, QStringLiteral("Check for updates…"))->trigger();
  EXPECT_EQ(asked, (std::vector<bool>{false, true, false}));

  int quits = 0;
  // Quitting is a signal as well. If the panel ended the application itself, the test program
  // would go with it.
  QObject::connect(&panel, &PanelView::quitAsked, &panel, [&] { ++quits; });
  entry(panel, QStringLiteral("Quit Vantrel"))->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(PanelViewTest, FooterNamesWhereTheFolderLies) {
  // The cloud folder is recognised below the user's home, so its path is built from the HOME the
  // tests run with. The test creates none of these folders: the path alone decides the symbol.
  const std::string home = qEnvironmentVariable("HOME").toStdString();
  const struct Case {
    std::string root;
    const char* symbol;
  } cases[] = {
      {"/home/ann/Spring", "desktopcomputer"},
      {home + "/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive/Spring", "cloud"},
      {"/Volumes/Media/Spring", "externaldrive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const Report shown = report("Spring", c.root);
    PanelView panel(nullptr);
    panel.setValues(showing(PanelState{doneWith(shown)}));
    const auto* place = panel.findChild<QWidget*>(QStringLiteral("place"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->property("symbol").toString(), QString::fromLatin1(c.symbol));
    // The label beside the symbol comes from the report's home(), which the two lines at the end
    // check by themselves: "This Mac" for an ordinary path, the volume's name for one below
    // "/Volumes".
    EXPECT_EQ(textOf(panel, "home"), QString::fromStdString(shown.home()));
  }
  EXPECT_EQ(report("x", "/home/ann/Spring").home(), "This Mac");
  EXPECT_EQ(report("x", "/Volumes/Media/Spring").home(), "Media");
}

TEST_F(PanelViewTest, NamesAreShownAsPlainText) {
  PanelView panel(nullptr);
  panel.setValues(showing(PanelState{PanelState::Checking{"<b>Bold</b>", "<i>x</i>.aep", 0, 2}}));
  // A label left to detect its format would take these tags for markup and show "Bold" without
  // them. Names of folders and projects come from the disk and must appear letter for letter.
  EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
  EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("reading"))->textFormat(), Qt::PlainText);
}

TEST_F(PanelViewTest, LongNamesKeepTheControlsInThePanel) {
  // 300 letters are far wider than the panel's 380, so a name that claimed its full width would
  // push the controls out.
  const std::string longName(300, 'x');
  PanelView panel(nullptr);
  panel.setValues(showing(PanelState{PanelState::Checking{longName, longName + ".aep", 0, 2}},
                          {report(longName, "/home/ann/" + longName)}));
  // Sized and shown before measuring, because positions aren't settled until the layout has run.
  panel.resize(panel.fittingSize());
  panel.show();
  const auto* stop = panel.findChild<IconButton*>(QStringLiteral("stop"));
  // The button's corner is relative to its parent, so it is mapped into the panel before the two
  // rectangles are compared.
  const QRect inPanel(stop->mapTo(&panel, QPoint(0, 0)), stop->size());
  EXPECT_TRUE(panel.rect().contains(inPanel)) << inPanel.x();
  // The label still holds the full name; shortening may affect what is drawn, but not its text.
  EXPECT_EQ(textOf(panel, "name"), QString::fromStdString(longName));
  const auto* chevron = panel.findChild<QAbstractButton*>(QStringLiteral("recent"))->findChild<SymbolView*>();
  ASSERT_NE(chevron, nullptr);
  // Maps the arrow's right edge, which must end at 366 or before, leaving 14 free at the side of
  // the panel.
  EXPECT_LE(chevron->mapTo(&panel, QPoint(chevron->width(), 0)).x(), 380 - 14);
}

TEST_F(PanelViewTest, FittingSizeGrowsWithRecentRows) {
  PanelView panel(nullptr);
  // Measured before any recent report is set, as the height to compare with.
  const int alone = panel.fittingSize().height();
  panel.setValues(showing(PanelState{}, {report("A", "/home/ann/A"), report("B", "/home/ann/B")}));
  const QSize fitting = panel.fittingSize();
  EXPECT_EQ(fitting.width(), 380);
  // Two rows make 104. The comparison is strict because the rule above the recent rows takes some
  // height too.
  EXPECT_GT(fitting.height(), alone + 2 * 52);  // each row 32 high with 10 above and below
}

}  // namespace
}  // namespace vantrel
