/*
 * Tests a RelinkView in two ways: on made-up page states and on a live Relinker. In the first,
 * set() stores a Shown, the view reads it on refresh(), and clicks go to actions that write a line
 * to a log; no action changes the state, so a plan stays as it was until the next set(). In the
 * second, a project and its moved media are written to disk, and one test takes the controller
 * from the look through a tick and the run to the result. List clicks are aimed with the row
 * delegate's own geometry.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Relinker.h"
#include "app/ui/OneLine.h"
#include "app/ui/RelinkRowDelegate.h"
#include "app/ui/RelinkRows.h"
#include "app/ui/RelinkView.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/RelinkJob.h"

namespace vantrel {
namespace {

using relinkPage::Shown;

Relink::Fix viewFix(const std::string& from, std::optional<std::string> to = std::nullopt) {
  return Relink::Fix{.from = from, .link = Link(from, Link::Use::media, Link::Entry::file), .to = std::move(to)};
}

// A plan with a rule group of two files, one missing folder and two projects.
std::shared_ptr<const Relink> samplePlan() {
  // Each call makes a new plan object with equal contents, so a test can swap plans while the
  // group ids stay the same.
  auto plan = std::make_shared<Relink>("/Jobs/Spring");
  Relink::Group rule{.way = Relink::Way::rule, .from = "/Volumes/Old/Shots", .to = "/Volumes/Media/Shots"};
  rule.files = {viewFix("/Volumes/Old/Shots/a.mov", "/Volumes/Media/Shots/a.mov"),
                viewFix("/Volumes/Old/Shots/b.mov", "/Volumes/Media/Shots/b.mov")};
  plan->groups = {rule};
  plan->lost = {viewFix("/Volumes/Gone/x.mov")};
  plan->projects = {
      Relink::Project{
          .from = "/Jobs/Spring/Edit.prproj", .to = "/Jobs/Spring/Edit_relinked.prproj", .on = true, .files = 2},
      Relink::Project{
          .from = "/Jobs/Spring/Cut.prproj", .to = "/Jobs/Spring/Cut_relinked.prproj", .on = true, .files = 1}};
  // Counts the two files with a destination; the one in lost is left out, so the title says
  // "Relink 2 files."
  plan->files = 2;
  return plan;
}

// One project made and one failed, which gives "Relinked, with 1 problem." Over the originals, to
// equals from and a backup path is set; the page then offers no cleanUp button.
Relink::Done sampleDone(bool overOriginals) {
  Relink::Done done;
  done.made.emplace_back();
  done.made.front().from = "/Jobs/Spring/Edit.prproj";
  done.made.front().to = overOriginals ? "/Jobs/Spring/Edit.prproj" : "/Jobs/Spring/Edit_relinked.prproj";
  if (overOriginals) done.made.front().backup = "/Backups/Edit.prproj";
  done.failed = {{"/Jobs/Spring/Cut.prproj", "It's locked."}};
  return done;
}

class RelinkPage : public ::testing::Test {
 protected:
  // Each action writes its name and any arguments to log, so a test can compare the whole run of
  // calls in order. The view gets a size and is shown because clicks are aimed at laid-out rows.
  RelinkPage() {
    RelinkView::Actions actions;
    actions.setOutput = [this](const Relink::Output& output) {
      log.push_back(output.kind == Relink::Output::Kind::beside ? "setOutput beside" : "setOutput folder");
    };
    actions.chooseBackups = [this] { log.push_back("chooseBackups"); };
    actions.lookElsewhere = [this] { log.push_back("lookElsewhere"); };
    actions.relink = [this] { log.push_back("relink"); };
    actions.stop = [this] { log.push_back("stop"); };
    actions.lookAgain = [this] { log.push_back("lookAgain"); };
    actions.reveal = [this] { log.push_back("reveal"); };
    actions.toClean = [this] { log.push_back("toClean"); };
    actions.addRule = [this](const std::string& from, const std::string& to) {
      log.push_back("addRule " + from + " " + to);
    };
    actions.setTick = [this](const std::string& id, bool on) {
      log.push_back("setTick " + id + (on ? " on" : " off"));
    };
    actions.forget = [this](const Relink::Rule& rule) { log.push_back("forget " + rule.from + " " + rule.to); };
    actions.pickFile = [this](const Relink::Fix& fix) { log.push_back("pickFile " + fix.from); };
    actions.pickFolder = [this](const std::string& folder) { log.push_back("pickFolder " + folder); };
    actions.open = [this](const std::string& path) { log.push_back("open " + path); };
    view = std::make_unique<RelinkView>([this] { return shown; }, std::move(actions));
    view->resize(900, 700);
    view->show();
  }

  // The order matters: store the state, have the view read it, then let queued events run before
  // any widget is looked up.
  void set(Shown next) {
    shown = std::move(next);
    view->refresh();
    QCoreApplication::processEvents();
  }
  // Replaced parts wait hidden for their deletion: only what is shown counts.
  template <typename T>
  T* shownChild(const QString& name) const {
    for (auto* found : view->findChildren<T*>(name)) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  QAbstractButton* button(const char* name) const { return shownChild<QAbstractButton>(QString::fromLatin1(name)); }
  QString text(const char* name) const {
    auto* label = shownChild<QLabel>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }
  // The segments share one object name, so the title label inside tells them apart.
  QAbstractButton* segment(const QString& title) const {
    for (auto* found : view->findChildren<QAbstractButton*>(QStringLiteral("segment"))) {
      if (!found->isVisibleTo(view.get())) continue;
      auto* label = found->findChild<QLabel*>(QStringLiteral("segmentTitle"));
      if (label != nullptr && label->text() == title) return found;
    }
    return nullptr;
  }
  QListView* list() const { return view->list(); }
  const RelinkRows& rows() const { return *static_cast<RelinkRows*>(list()->model()); }
  // The rows of the list, by object name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& line : rows().lines()) out.push_back(line.objectName.toStdString());
    return out;
  }
  // nth counts from 0 among rows with this name. With nth 1 the first match compares 1 and leaves
  // 0, and the second match returns; rows of other names don't touch the count because && stops
  // before it. Gives -1 when there are too few.
  int rowOf(const char* name, int nth = 0) const {
    for (int row = 0; row < rows().rowCount(); ++row) {
      if (rows().line(row).objectName == QString::fromLatin1(name) && nth-- == 0) return row;
    }
    return -1;
  }
  // Clicks a row's main part (control kMain) or one of its controls, and lets the
  // queued press arrive.
  void click(int row, int control) {
    // Stops a click on an absent row; it leaves this helper only, and the test goes on with a
    // failure recorded.
    ASSERT_GE(row, 0);
    const QModelIndex index = rows().index(row);
    // Scroll before asking for the rectangle: visualRect is in viewport coordinates, and a row out
    // of view has no point to click.
    list()->scrollTo(index);
    const QRect rect = list()->visualRect(index);
    const auto parts = RelinkRowDelegate::parts(rect, rows().line(row));
    const QPoint at = control == RelinkRowDelegate::kMain
                          ? parts.main.center()
                          : parts.controls.at(static_cast<std::size_t>(control)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }

  Shown shown;
  std::vector<std::string> log;
  std::unique_ptr<RelinkView> view;
};

TEST_F(RelinkPage, EachStateGatesTheBarsTheListAndTheFoot) {
  const auto plan = samplePlan();
  // One row per page state with what should be seen in it. The choice and elsewhere columns are
  // compared only where bar is true, since the widgets they speak of sit in the bar.
  struct Case {
    const char* what;
    Shown shown;
    const char* title;
    bool bar;          // the output bar is there
    bool choice;       // its choice may be used
    bool elsewhere;    // "Look in another folder…" may be used
    bool list;         // the list takes clicks
    const char* foot;  // the foot's buttons, enabled ones marked with +
    const char* count;
  };
  // Neighbouring rows show what a single change does: stale turns relink off and leaves the list
  // usable, a missing plan turns it off and drops the project count, and a result over the
  // originals loses cleanUp but keeps showCopies.
  const Case cases[] = {
      {"looking, with the last plan",
       {.state = relinkPage::Looking{3}, .plan = plan},
       "Looking for the files…",
       true,
       false,
       true,
       false,
       "relink",
       "2 projects"},
      {"looking, no plan yet",
       {.state = relinkPage::Looking{0}},
       "Looking for the files…",
       true,
       false,
       true,
       false,
       "relink",
       "<none>"},
      {"ready",
       {.state = relinkPage::Ready{}, .plan = plan},
       "Relink 2 files.",
       true,
       true,
       true,
       true,
       "relink+",
       "2 projects"},
      {"ready, stale",
       {.state = relinkPage::Ready{}, .plan = plan, .stale = true},
       "Relink 2 files.",
       true,
       true,
       true,
       true,
       "relink",
       "2 projects"},
      {"ready without a plan",
       {.state = relinkPage::Ready{}},
       "Nothing to relink.",
       true,
       true,
       true,
       true,
       "relink",
       "<none>"},
      {"writing",
       {.state = relinkPage::Writing{1, 2, "Edit.prproj"}, .plan = plan, .name = "Spring"},
       "Relinking Spring.",
       true,
       false,
       false,
       false,
       "stop+",
       "<none>"},
      {"done beside",
       {.state = sampleDone(false), .plan = plan},
       "Relinked, with 1 problem.",
       false,
       false,
       false,
       true,
       "lookAgain+ cleanUp+ showCopies+",
       "<none>"},
      {"done over the originals",
       {.state = sampleDone(true), .plan = plan},
       "Relinked, with 1 problem.",
       false,
       false,
       false,
       true,
       "lookAgain+ showCopies+",
       "<none>"},
      {"done, nothing made",
       {.state = Relink::Done{.stopped = true}},
       "Nothing was relinked.",
       false,
       false,
       false,
       true,
       "lookAgain+",
       "<none>"},
  };
  // The cases run through one view, so each also checks that the parts of the state before it are
  // gone.
  for (const auto& c : cases) {
    set(c.shown);
    EXPECT_EQ(text("pageTitle"), QString::fromUtf8(c.title)) << c.what;
    auto* bar = shownChild<QWidget>(QStringLiteral("outputBar"));
    EXPECT_EQ(bar != nullptr, c.bar) << c.what;
    if (bar != nullptr) {
      EXPECT_EQ(segment(QStringLiteral("In a _relinked folder"))->isEnabled(), c.choice) << c.what;
      EXPECT_EQ(button("lookElsewhere")->isEnabled(), c.elsewhere) << c.what;
    }
    EXPECT_EQ(list()->isEnabled(), c.list) << c.what;
    // Holds the shown buttons in the order of the name list, not their order on screen: a finished
    // run beside the projects gives "lookAgain+ cleanUp+ showCopies+".
    std::string foot;
    for (const char* name : {"relink", "stop", "lookAgain", "cleanUp", "showCopies"}) {
      if (auto* found = button(name)) {
        if (!foot.empty()) foot += " ";
        foot += std::string(name) + (found->isEnabled() ? "+" : "");
      }
    }
    EXPECT_EQ(foot, c.foot) << c.what;
    EXPECT_EQ(text("countText").toStdString(), c.count) << c.what;
  }
}

// Nine clicks give nine log lines. "Over the original…" goes to chooseBackups instead of
// setOutput, as that choice needs a backup folder, and the cleanUp and showCopies buttons end up
// in toClean and reveal.
TEST_F(RelinkPage, TheBarsAndFootCallTheirActions) {
  set({.state = relinkPage::Ready{},
       .plan = samplePlan(),
       .output = Relink::Output::replace("/Backups"),
       .note = "“Backups” is inside “Spring”. Choose a folder outside it.",
       .estimate = QStringLiteral("about 3 min")});
  // "Over the original…" is the selected one whatever the backup folder.
  EXPECT_TRUE(segment(QStringLiteral("Over the original…"))->isChecked());
  EXPECT_FALSE(segment(QStringLiteral("A copy beside each project"))->isChecked());
  EXPECT_EQ(text("note"), QStringLiteral("“Backups” is inside “Spring”. Choose a folder outside it."));
  EXPECT_EQ(text("estimateText"), QStringLiteral(" · about 3 min"));
  segment(QStringLiteral("A copy beside each project"))->click();
  segment(QStringLiteral("In a _relinked folder"))->click();
  segment(QStringLiteral("Over the original…"))->click();
  button("lookElsewhere")->click();
  button("relink")->click();
  set({.state = relinkPage::Writing{0, 1, "Edit.prproj"}, .plan = samplePlan()});
  // The total of 1 picks the singular "project".
  EXPECT_EQ(text("progressText"), QStringLiteral("0 of 1 project · Edit.prproj"));
  button("stop")->click();
  // The note is not shown with a result.
  set({.state = sampleDone(false), .note = "A note."});
  EXPECT_EQ(text("note"), QStringLiteral("<none>"));
  button("lookAgain")->click();
  button("cleanUp")->click();
  button("showCopies")->click();
  const std::vector<std::string> expected = {"setOutput beside", "setOutput folder", "chooseBackups",
                                             "lookElsewhere",    "relink",           "stop",
                                             "lookAgain",        "toClean",          "reveal"};
  EXPECT_EQ(log, expected);
}

TEST_F(RelinkPage, ListRowsCallTheirActionsAndOpenRowsShowTheirFiles) {
  const auto plan = samplePlan();
  set({.state = relinkPage::Ready{},
       .plan = plan,
       .more = Relink::Suggestion{.rule = {"/Volumes/Old/Music", "/Volumes/Media/Music"}, .files = 2}});
  // Groups and folders start closed, so no fileRow is listed. The lost file x.mov appears through
  // its folder, /Volumes/Gone.
  const std::vector<std::string> closed = {"sectionHead", "suggestionRow", "sectionHead", "groupRow",  "sectionHead",
                                           "folderRow",   "sectionHead",   "projectRow",  "projectRow"};
  EXPECT_EQ(names(), closed);

  // Row numbers are looked up again for each click, because opening a row pushes the ones below it
  // down.
  click(rowOf("suggestionRow"), 0);                    // "Use it"
  click(rowOf("groupRow"), RelinkRowDelegate::kMain);  // the tick
  click(rowOf("groupRow"), 0);                         // "Forget this move"
  click(rowOf("groupRow"), 1);                         // "Show the files"
  // Opening is the view's own state, kept by group id, and adds nothing to the log.
  EXPECT_TRUE(view->open().contains(plan->groups.front().id()));
  // The group's files follow it directly: the group is row 3, so a.mov is row 4 and b.mov row 5.
  EXPECT_EQ(rowOf("fileRow", 1), rowOf("groupRow") + 2);
  click(rowOf("fileRow", 1), 0);                            // "Choose…"
  click(rowOf("folderRow"), RelinkRowDelegate::kMain);      // opens the folder
  // nth runs over the whole list: 0 and 1 are the group's files, so 2 is x.mov under the folder.
  click(rowOf("fileRow", 2), 0);                            // its file's "Choose…"
  click(rowOf("folderRow"), 0);                             // "Choose folder…"
  click(rowOf("projectRow", 1), RelinkRowDelegate::kMain);  // a project's tick
  const std::vector<std::string> expected = {
      "addRule /Volumes/Old/Music /Volumes/Media/Music",
      "setTick " + plan->groups.front().id() + " off",
      "forget /Volumes/Old/Shots /Volumes/Media/Shots",
      "pickFile /Volumes/Old/Shots/b.mov",
      "pickFile /Volumes/Gone/x.mov",
      "pickFolder /Volumes/Gone",
      "setTick /Jobs/Spring/Cut.prproj off",
  };
  EXPECT_EQ(log, expected);

  // Open rows stay open across a new plan with the same groups; the chevron turns down.
  set({.state = relinkPage::Ready{}, .plan = samplePlan()});
  EXPECT_EQ(rows().line(rowOf("groupRow")).controls.back().symbol, "chevron.down");
  // A third fileRow right below the folder means that both the group and the folder stayed open.
  EXPECT_EQ(rowOf("fileRow", 2), rowOf("folderRow") + 1);
  // Closing again.
  click(rowOf("groupRow"), 1);
  // With the group closed x.mov is the only fileRow left, so a third one can't be found.
  EXPECT_EQ(rowOf("fileRow", 2), -1);

  // While writing, nothing in the list answers.
  log.clear();
  set({.state = relinkPage::Writing{0, 2, "Edit.prproj"}, .plan = plan});
  // click() fails on an absent row, so with no such failure an empty log means the row was there
  // and didn't answer.
  click(rowOf("projectRow"), RelinkRowDelegate::kMain);
  EXPECT_TRUE(log.empty());
}

// The first state fills the list with plan rows, so the check after the second shows that the
// result replaces them. Failures come before the copies made, and a copy's control opens its new
// path.
TEST_F(RelinkPage, TheResultListsItsSectionsAndOpensACopy) {
  set({.state = relinkPage::Ready{}, .plan = samplePlan()});
  set({.state = sampleDone(false), .plan = samplePlan()});
  const std::vector<std::string> expected = {"sectionHead", "failedRow", "sectionHead", "madeRow"};
  EXPECT_EQ(names(), expected);
  click(rowOf("madeRow"), 0);
  EXPECT_EQ(log, std::vector<std::string>{"open /Jobs/Spring/Edit_relinked.prproj"});
}

TEST_F(RelinkPage, ProgressWhileLookingDoesNotBuildTheListAgain) {
  const auto plan = samplePlan();
  set({.state = relinkPage::Looking{0}, .plan = plan});
  // Keeps the address of the first line. Both states share one plan and differ only in the count,
  // 0 then 500, so the line must still be the same object afterwards, while the detail text
  // follows the count.
  const auto* first = &rows().line(0);
  set({.state = relinkPage::Looking{500}, .plan = plan});
  EXPECT_EQ(&rows().line(0), first);
  EXPECT_EQ(text("pageDetail"), QStringLiteral("500 items looked at."));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The page on a live controller: a project in "Job" whose plate moved into Job/Plates.
class RelinkPageOnAController : public testing::RelinkJob {
 protected:
  // The files have to be on disk before the scan, and the report has to exist before the
  // controller made from it. The project links to OldB/Plates/e.mov while a file of that name lies
  // in Job/Plates, so the look has a same-named candidate to offer.
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Plates/e.mov", "media");
    testing::PremiereBuilder project;
    project.clip(disk / "OldB/Plates/e.mov");
    const Bytes bytes = project.gzip();
    // The size is passed because gzip data can hold zero bytes, at which a plain C string would
    // end.
    disk.file("Job/Cut.prproj", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const Report report(Scan(root).run());
    // The controller's clock stands still at the report's time, and its awake object is gated, so
    // a run waits until the test opens it.
    c = Relinker::make(background, report, [](Scan::Result, Date) {},
                       {.dialogs = &dialogs,
                        .awake = awake,
                        .clock = [checked = report.checked] { return checked; },
                        .data = disk.folder("data")});
    view = std::make_unique<RelinkView>(
        c, [this] { ++cleanUps; }, [this](const std::string& path) { opened.push_back(path); });
    view->resize(900, 700);
    view->show();
  }
  // The gate is opened first so that a run still held by it can end. The view goes before the
  // controller it shows, and the base class comes last, after the controller is stopped and
  // released.
  void TearDown() override {
    awake->open();
    view.reset();
    if (c) {
      bool ended = false;
      c->stop([&ended] { ended = true; });
      testing::waitFor([&ended] { return ended; });
    }
    c.reset();
    RelinkJob::TearDown();
  }

  QAbstractButton* button(const char* name) const {
    for (auto* found : view->findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  QString title() const {
    for (auto* found : view->findChildren<QLabel*>(QStringLiteral("pageTitle"))) {
      if (found->isVisibleTo(view.get())) return found->text();
    }
    return {};
  }
  const RelinkRows& rows() const { return *static_cast<RelinkRows*>(view->list()->model()); }
  int rowOf(const char* name) const {
    for (int row = 0; row < rows().rowCount(); ++row) {
      if (rows().line(row).objectName == QString::fromLatin1(name)) return row;
    }
    return -1;
  }

  Background background{2};
  testing::FakeDialogs dialogs;
  std::shared_ptr<testing::GateAwake> awake = std::make_shared<testing::GateAwake>(testing::GateAwake::Start::gated);
  std::shared_ptr<Relinker> c;
  std::unique_ptr<RelinkView> view;
  int cleanUps = 0;
  std::vector<std::string> opened;
};

TEST_F(RelinkPageOnAController, FromTheLookThroughATickAndTheRunToCleanUp) {
  // Looking: the list and the choice wait; then the same-named plate waits for a tick.
  ASSERT_TRUE(testing::waitFor([&] { return c->ready() && !c->stale(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(title(), QStringLiteral("1 file to find."));
  EXPECT_TRUE(view->list()->isEnabled());
  ASSERT_NE(button("relink"), nullptr);
  // The one file has only a same-named candidate, which isn't used until it is ticked, so there is
  // nothing to relink yet.
  EXPECT_FALSE(button("relink")->isEnabled());
  const int group = rowOf("groupRow");
  ASSERT_GE(group, 0);
  EXPECT_EQ(rows().line(group - 1).name, QStringLiteral("Same name, maybe not the same file"));

  // The tick re-plans; then the run writes the copy and the result offers Clean Up.
  const QModelIndex index = rows().index(group);
  const auto parts = RelinkRowDelegate::parts(view->list()->visualRect(index), rows().line(group));
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, parts.main.center());
  // ready() and !stale() already held before the click, so canRelink() is what makes this wait for
  // the new plan.
  ASSERT_TRUE(testing::waitFor([&] { return c->ready() && !c->stale() && c->canRelink(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(title(), QStringLiteral("Relink 1 file."));
  ASSERT_TRUE(button("relink")->isEnabled());
  button("relink")->click();
  // The gate holds the run in this state, so the checks up to awake->open() can't be overtaken by
  // its end.
  ASSERT_TRUE(testing::waitFor([&] { return c->writing(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(title(), QStringLiteral("Relinking ") + QString::fromStdString(c->name()) + ".");
  EXPECT_FALSE(view->list()->isEnabled());
  ASSERT_NE(button("stop"), nullptr);
  awake->open();
  ASSERT_TRUE(testing::waitFor([&] { return c->done(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(title(), QStringLiteral("Relinked."));
  // Directly under the first section head: nothing failed, so no section of failures comes before
  // it.
  EXPECT_EQ(rowOf("madeRow"), 1);
  ASSERT_NE(button("cleanUp"), nullptr);
  button("cleanUp")->click();
  EXPECT_EQ(cleanUps, 1);
  button("showCopies")->click();
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  // The output choice was left alone, and the copy lands beside Cut.prproj. One call reveals the
  // copies as a group, hence one list with one path.
  EXPECT_EQ(dialogs.revealedTogether.front(), std::vector<std::string>{job("Cut_relinked.prproj")});
}

}  // namespace
}  // namespace vantrel
