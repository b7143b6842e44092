/*
 * Tests the collect page on top of a real collector, with real projects and clips in a temporary
 * folder. Work is done in the background, so a test waits for the collector's state first and then
 * runs the pending events before it reads the widgets. A gate holds copying back until a test
 * opens it, which makes the state in between last long enough to check. States that are hard to
 * reach by running are put straight into the collector with showForPictures. The last test checks
 * the progress line alone, without a window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/state/Collector.h"
#include "app/state/Wording.h"
#include "app/ui/CollectRows.h"
#include "app/ui/CollectView.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/PlainButton.h"
#include "app/ui/Tick.h"
#include "core/check/Scan.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::TempDir;
using testing::PremiereBuilder;
using testing::waitFor;


// Three projects in "Job", each linking a clip of its own in "Media" outside that folder. So n
// ticked projects mean n files to collect, which the titles in the tests rely on.
class CollectPage : public ::testing::Test {
 protected:
  CollectPage() {
    for (int n = 1; n <= 3; ++n) {
      const std::string clip = disk.write("Media/clip " + std::to_string(n) + ".mov", "media");
      disk.write("Job/Edit " + std::to_string(n) + ".prproj", PremiereBuilder().clip(clip).gzip());
    }
    const Report report(Scan(disk / "Job").run());
    // The clock stands still at the time the report was checked, so the report doesn't age during
    // a test. The defaults are new for each test, and no choice carries over to the next one.
    c = Collector::make(background, report,
                        {.dialogs = &dialogs, .defaults = std::make_shared<MemoryDefaults>(), .awake = gate,
                         .clock = [checked = report.checked] { return checked; }});
    // A request to download ends in `fetched`, so no test fetches anything.
    view = std::make_unique<CollectView>(c, [this](const std::vector<std::string>& paths) { fetched.push_back(paths); });
    view->resize(900, 640);
    // The view is really shown, as the tests use focus, keys and scrolling.
    view->show();
  }
  // Runs before any member is destroyed. A test that fails while copying is held would otherwise
  // leave the run waiting at the closed gate while the collector and the background go away.
  ~CollectPage() override { gate->open(); }

  // Replaced parts wait hidden for their deletion: only what is shown counts.
  template <typename T>
  T* shown(const char* name) const {
    for (auto* found : view->findChildren<T*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  QString text(const char* name) const {
    auto* label = shown<QLabel>(name);
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }
  QAbstractButton* button(const char* name) const {
    for (auto* found : view->findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  // Found without regard to visibility, unlike the other parts.
  QListView* list() const { return view->findChild<QListView*>(QStringLiteral("collectList")); }
  // The lines of the list whose widget name (nameRole) is `name`, in order.
  std::vector<QModelIndex> lines(const QString& name) const {
    std::vector<QModelIndex> found;
    const QAbstractItemModel* model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(CollectRows::nameRole).toString() == name) found.push_back(index);
    }
    return found;
  }
  // Gives an invalid index if there is no such line. ticked() and enabled() answer false for one,
  // so a test that expects false should check first that the line is there.
  QModelIndex line(const QString& name) const {
    const auto found = lines(name);
    return found.empty() ? QModelIndex() : found.front();
  }
  // The widget names of all lines, in order.
  QStringList names() const {
    QStringList found;
    for (int row = 0; row < list()->model()->rowCount(); ++row) {
      found << list()->model()->index(row, 0).data(CollectRows::nameRole).toString();
    }
    return found;
  }
  static bool ticked(const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  static bool enabled(const QModelIndex& index) { return index.flags().testFlag(Qt::ItemIsEnabled); }
  // Clicks a line where the list draws it.
  void click(const QModelIndex& index) const {
    ASSERT_TRUE(index.isValid());
    list()->scrollTo(index);
    const QRect rect = list()->visualRect(index);
    // Guards against a click into nothing: a centre outside the viewport would miss the row, and a
    // test that expects no effect would then pass for the wrong reason.
    ASSERT_TRUE(list()->viewport()->rect().contains(rect.center()));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Looks at the collector and not at the view, so the widgets may still show the state before.
  bool ready() const { return std::holds_alternative<Collector::Ready>(c->state()); }
  // Runs the events that are waiting, so that the view catches up with the collector.
  void settle() { QCoreApplication::processEvents(); }

  TempDir disk;
  Background background{4};
  // Declared before `c`, which keeps a plain pointer to it, so the dialogs are destroyed after the
  // fixture lets go of the collector.
  FakeDialogs dialogs;
  std::shared_ptr<GateAwake> gate = std::make_shared<GateAwake>(GateAwake::Start::gated);
  std::shared_ptr<Collector> c;
  std::unique_ptr<CollectView> view;
  std::vector<std::vector<std::string>> fetched;
};

// Follows one run from adding up to the finished copy and back to the start. The gate splits it in
// two: what must hold during copying is checked before it opens, the result after.
TEST_F(CollectPage, CollectRunsAndTheDoneFootOffersToShowTheCopies) {
  // Read before the test waits for anything, so the page still shows that the plan is being made.
  EXPECT_EQ(text("pageTitle"), "Adding up the files…");
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("pageTitle"), "Collect 3 files.");
  EXPECT_EQ(text("pageDetail"), "Copies linked files so the projects open anywhere. The originals aren't touched.");
  EXPECT_EQ(text("projectsHeading"), "Projects");
  // The expected size comes from the plan itself, so this checks that the page shows the plan's
  // bytes in the usual format and doesn't depend on how large the test files are.
  EXPECT_EQ(text("planSize"), QString::fromStdString(collecting::sizeText(c->plan()->bytes).toStdString()));
  EXPECT_TRUE(text("planMore").startsWith(" · a few seconds")) << text("planMore").toStdString();
  ASSERT_NE(button("collect"), nullptr);
  EXPECT_TRUE(button("collect")->isEnabled());

  QTest::mouseClick(button("collect"), Qt::LeftButton);
  settle();
  // Holds because the gate is still closed. Without it three tiny files could be finished before
  // the next checks.
  EXPECT_TRUE(c->copying());
  // While copying the options, the all-or-none button and the rows do nothing.
  EXPECT_EQ(text("pageTitle"), QStringLiteral("Copying ") + QString::fromStdString(c->name()) + ".");
  EXPECT_EQ(text("pageDetail"), "You can close this window. Copying goes on.");
  EXPECT_FALSE(shown<QWidget>("collectOptions")->isEnabled());
  EXPECT_FALSE(button("allOrNone")->isEnabled());
  const auto first = line(QStringLiteral("project-Edit 1.prproj"));
  for (int row = 0; row < list()->model()->rowCount(); ++row) {
    const QModelIndex index = list()->model()->index(row, 0);
    if (index.data(CollectRows::nameRole).toString().startsWith(QStringLiteral("project-"))) {
      EXPECT_FALSE(enabled(index));
    }
  }
  // Tries both ways to tick, mouse and keyboard. off() staying empty proves that neither got
  // through, and copying must still be going on afterwards.
  click(first);
  list()->setCurrentIndex(first);
  QTest::keyClick(list(), Qt::Key_Space);
  settle();
  EXPECT_TRUE(c->off().empty());
  EXPECT_TRUE(c->copying());
  ASSERT_NE(button("stop"), nullptr);
  EXPECT_EQ(button("collect"), nullptr);
  // No byte is counted while the gate is closed, so the line has to begin with zero.
  EXPECT_TRUE(text("progressText").startsWith(QStringLiteral("Zero KB of "))) << text("progressText").toStdString();

  gate->open();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Done>(c->state()); }));
  settle();
  // Either ending is accepted. Without notes the title is plain; with them it counts the notes as
  // gaps, and the list must then have a group that names them.
  const auto& notes = std::get<Collector::Done>(c->state()).notes;
  if (notes.empty()) {
    EXPECT_EQ(text("pageTitle"), "Collected.");
    EXPECT_EQ(text("pageDetail"),
              "Every file was checked after copying. The project copies find them without the originals.");
  } else {
    EXPECT_EQ(text("pageTitle"), QStringLiteral("Collected, with ") +
                                     countPhrase(static_cast<std::int64_t>(notes.size()), QStringLiteral("gap")) + ".");
    EXPECT_TRUE(line(QStringLiteral("groupNotes")).isValid());
  }
  EXPECT_EQ(text("doneCount"), "3 files");
  ASSERT_NE(button("showCopies"), nullptr);
  EXPECT_EQ(button("showCopies")->text(), "Show in Folder");
  EXPECT_TRUE(shown<QWidget>("collectOptions")->isEnabled());
  QTest::mouseClick(button("showCopies"), Qt::LeftButton);
  // One click must make one request for all paths together. Three files were copied, but just one
  // of their copies is among the four paths.
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  EXPECT_EQ(dialogs.revealedTogether[0].size(), 4u);  // three project copies and one file copy

  ASSERT_NE(button("collectAgain"), nullptr);
  // Collecting again goes back to a ready plan, and the Collect button returns in place of the one
  // that shows the copies.
  QTest::mouseClick(button("collectAgain"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_NE(button("collect"), nullptr);
}

// Goes through the three positions of the tick in the heading: some, all and none. The heading
// gives numbers only when something is unticked, so three of three reads "Projects".
TEST_F(CollectPage, TicksAndTheColumnHeading) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  auto first = line(QStringLiteral("project-Edit 1.prproj"));
  ASSERT_TRUE(first.isValid());
  EXPECT_TRUE(ticked(first));
  click(first);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "2 of 3 projects");
  EXPECT_FALSE(shown<Tick>("allTick")->on());
  // The line is looked up anew after the change, so the check doesn't depend on the old index
  // still being good.
  first = line(QStringLiteral("project-Edit 1.prproj"));
  ASSERT_TRUE(first.isValid());
  EXPECT_FALSE(ticked(first));
  EXPECT_EQ(text("pageTitle"), "Collect 2 files.");

  QTest::mouseClick(button("allOrNone"), Qt::LeftButton);  // some unticked: all
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "Projects");
  EXPECT_TRUE(shown<Tick>("allTick")->on());
  // The same button now does the opposite, because it goes by the state: from all ticked it
  // unticks everything. With no project left there is nothing to collect, and the button is
  // disabled.
  QTest::mouseClick(button("allOrNone"), Qt::LeftButton);  // all: none
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "0 of 3 projects");
  EXPECT_FALSE(button("collect")->isEnabled());
}

// A model reset would drop the current line and with it the place of the keyboard, so a tick may
// only report its own row as changed. The test goes on using `second` after several ticks, which
// works because the model isn't reset.
TEST_F(CollectPage, ATickRedrawsOnlyItsRowAndTheKeyboardTicksToo) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  QSignalSpy resets(list()->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(list()->model(), &QAbstractItemModel::dataChanged);
  const auto second = line(QStringLiteral("project-Edit 2.prproj"));
  click(second);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(resets.size(), 0);
  // One signal whose first and last index are the same line: the change covers a single row.
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>(), second);
  EXPECT_EQ(changes[0][1].value<QModelIndex>(), second);
  EXPECT_FALSE(ticked(second));
  EXPECT_TRUE(ticked(line(QStringLiteral("project-Edit 1.prproj"))));

  // Space and Return on the line the keyboard is on tick it; the arrows move along.
  list()->setFocus();
  list()->setCurrentIndex(line(QStringLiteral("project-Edit 1.prproj")));
  QTest::keyClick(list(), Qt::Key_Down);
  EXPECT_EQ(list()->currentIndex(), second);
  QTest::keyClick(list(), Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_TRUE(ticked(second));
  // Down moves from the second line to the third, and Return then unticks it. The second was
  // unticked by the click and ticked again by Space, so two of three remain.
  QTest::keyClick(list(), Qt::Key_Down);
  QTest::keyClick(list(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_FALSE(ticked(line(QStringLiteral("project-Edit 3.prproj"))));
  EXPECT_EQ(text("projectsHeading"), "2 of 3 projects");
  EXPECT_EQ(resets.size(), 0);
}

TEST_F(CollectPage, ChoosingAPlaceShowsItsNameAndBesideBringsBackTheQuestion) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  // Set before the click, as the dialog gives this answer as soon as the second segment asks for a
  // folder.
  dialogs.answer = disk.folder("Hand Off");
  auto segments = shown<QWidget>("saveTo")->findChildren<PlainButton*>(QStringLiteral("segment"));
  ASSERT_EQ(segments.size(), 2);
  QTest::mouseClick(segments[1], Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  // Fetched again because the segments may have been replaced when the page changed, and the old
  // pointers must not be used.
  segments = shown<QWidget>("saveTo")->findChildren<PlainButton*>(QStringLiteral("segment"));
  ASSERT_EQ(segments.size(), 2);
  EXPECT_TRUE(segments[1]->isChecked());
  // The title is read through its text property, so the test needs to know only the object name
  // and not the class of the label.
  EXPECT_EQ(segments[1]->findChild<QWidget*>(QStringLiteral("segmentTitle"))->property("text").toString(),
            "Hand Off");
  QTest::mouseClick(segments[0], Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  // Choosing the first segment clears the folder and doesn't just move the selection.
  EXPECT_FALSE(c->folder());
}

// Puts plans and states into the collector by hand, each made from a copy of the one real plan.
// The copies matter: a stop or an online file added for one step must not show in the next.
TEST_F(CollectPage, TheFootAndHeadOfEachState) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  const auto rows = c->rows();
  Collector::Plan plan = *c->plan();

  // A stop stands in place of the size line, and Collect waits.
  Collector::Plan stopped = plan;
  stopped.stops = {"It needs 3 GB, and Media has 1 GB free."};
  // Only what the page shows is set here, no run is started. The state is Ready, so the disabled
  // button comes from the stop alone.
  c->showForPictures(rows, stopped, Collector::Ready{}, {});
  settle();
  EXPECT_EQ(text("stopText"), "It needs 3 GB, and Media has 1 GB free.");
  EXPECT_EQ(text("planSize"), "<none>");
  EXPECT_FALSE(button("collect")->isEnabled());

  // Online-only files come first and the button downloads them.
  Collector::Plan online = plan;
  online.online = {"/Users/ann/Dropbox/Job/clip 9.mov"};
  online.frames = 4;
  c->showForPictures(rows, online, Collector::Ready{}, {});
  settle();
  EXPECT_TRUE(line(QStringLiteral("groupDownload")).isValid());
  EXPECT_TRUE(line(QStringLiteral("groupProjects")).isValid());
  // The projects get a heading line of their own here, below the download group. The path is split
  // for display, with the file name as the text and its folder as the detail.
  EXPECT_EQ(names(), QStringList({"groupDownload", "downloadRow", "groupProjects", "project-Edit 1.prproj",
                                  "project-Edit 2.prproj", "project-Edit 3.prproj"}));
  EXPECT_EQ(line(QStringLiteral("groupProjects")).data(CollectRows::countRole).toString(), "3");
  const auto download = line(QStringLiteral("downloadRow"));
  EXPECT_EQ(download.data(Qt::DisplayRole).toString(), "clip 9.mov");
  EXPECT_EQ(download.data(CollectRows::detailRole).toString(), "/Users/ann/Dropbox/Job");
  EXPECT_EQ(download.data(CollectRows::endRole).toString(), "Show in Folder");
  click(download);
  // A click on the line shows the file in its folder and doesn't download it. Only the button in
  // the foot asks for the download, with the full list of paths.
  EXPECT_EQ(dialogs.revealed, online.online);
  EXPECT_EQ(button("collect"), nullptr);
  ASSERT_NE(button("download"), nullptr);
  EXPECT_EQ(button("download")->text(), "Download 1 file…");
  // The sentence about frames appears because `frames` isn't zero in this plan.
  EXPECT_TRUE(text("pageDetail").endsWith(" Each frame of an image sequence counts as a file."));
  QTest::mouseClick(button("download"), Qt::LeftButton);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], online.online);

  // A finished run with one gap, and what was left out.
  Collector::Plan left = plan;
  // A Windows path as the key: the file name after the last backslash is shown, "gone.mov",
  // although this system separates folders with a slash.
  left.left["C:\\Shoot\\gone.mov"] = "It can't be found on this Mac.";
  left.asks["b.mov"] = "Edit 2.prproj";
  c->showForPictures(rows, left, Collector::Done{.notes = {"clip 1.mov, used by Edit 1.prproj"}}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Collected, with 1 gap.");
  EXPECT_EQ(text("pageDetail"), "The project copies won't find some files. They're listed below.");
  EXPECT_TRUE(line(QStringLiteral("groupNotes")).isValid());
  EXPECT_TRUE(line(QStringLiteral("groupAsks")).isValid());
  EXPECT_TRUE(line(QStringLiteral("groupLeft")).isValid());
  // The first three names are the project lines, so the check starts behind them. They have no
  // heading line in this state, and the groups follow in the order notes, asks, left.
  EXPECT_EQ(names().mid(3), QStringList({"groupNotes", "noteRow", "groupAsks", "askRow", "groupLeft", "leftRow"}));
  EXPECT_EQ(line(QStringLiteral("noteRow")).data(Qt::DisplayRole).toString(), "clip 1.mov, used by Edit 1.prproj");
  EXPECT_EQ(line(QStringLiteral("askRow")).data(CollectRows::detailRole).toString(),
            "A copy with the same name has to sit near Edit 2.prproj. Pick the one it used before");
  // Lines that only tell something take no clicks.
  EXPECT_FALSE(enabled(line(QStringLiteral("noteRow"))));
  EXPECT_FALSE(enabled(line(QStringLiteral("groupLeft"))));
  const auto leftRow = line(QStringLiteral("leftRow"));
  EXPECT_EQ(leftRow.data(Qt::DisplayRole).toString(), "gone.mov");
  EXPECT_EQ(leftRow.data(CollectRows::detailRole).toString(), "It can't be found on this Mac.");
  // The same plan without notes is no longer a run with gaps. The sentence counts the files left
  // out and not the open question about b.mov, which would make it two.
  c->showForPictures(rows, left, Collector::Done{}, {});
  settle();
  EXPECT_EQ(text("pageDetail"), "Every file was checked after copying. 1 file had to be left out, listed below.");

  c->showForPictures(rows, plan, Collector::Failed{.message = "The drive filled up. Nothing was kept."}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Nothing was collected.");
  // The message of the failure is shown unchanged as the detail, so it has to be a full sentence
  // by itself.
  EXPECT_EQ(text("pageDetail"), "The drive filled up. Nothing was kept.");
  ASSERT_NE(button("tryAgain"), nullptr);
  EXPECT_EQ(button("collect"), nullptr);

  // The plan still holds files, but without rows the page has no project to offer, and the rows
  // decide the title.
  c->showForPictures({}, plan, Collector::Ready{}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Nothing to collect.");
  EXPECT_FALSE(button("allOrNone")->isEnabled());
}

// Calls the function behind the progress line with a given time, so no test has to wait. The
// report has no scan and the collector gets no services, as nothing is run.
TEST(CollectPageWords, TheTimeLeftComesAfterFiveSecondsAndSomeBytes) {
  Background background(1);
  Report report(Scan::Result{.root = "/Jobs/Ad"});
  report.scan.reset();
  const auto c = Collector::make(background, report, {});
  Collector::Plan plan;
  plan.bytes = 1'000'000'000;
  const auto at = [&](std::int64_t bytes, double elapsed) {
    c->showForPictures({}, plan, Collector::Copying{.bytes = bytes, .name = "a.mov", .start = 1000}, {});
    // Copying starts at 1000, so `elapsed` is exactly the time that has passed for the function.
    return CollectView::progressText(*c, 1000 + elapsed);
  };
  EXPECT_EQ(at(500'000'000, 4.9), "500 MB of 1 GB · a.mov");
  EXPECT_EQ(at(0, 60), "Zero KB of 1 GB · a.mov");
  // Half of the gigabyte took 120 seconds, so the other half needs 120 more, about 2 minutes. In
  // the next case 250 MB took 6 seconds, and the remaining 750 MB need 18, which is under a
  // minute. At 4.9 seconds, or with no bytes copied, there is no estimate.
  EXPECT_EQ(at(500'000'000, 120), "500 MB of 1 GB · about 2 min left · a.mov");
  EXPECT_EQ(at(250'000'000, 6), "250 MB of 1 GB · under a minute left · a.mov");
}

}  // namespace
}  // namespace vantrel
