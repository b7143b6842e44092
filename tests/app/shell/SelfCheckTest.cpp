/*
 * Exercises the building blocks from which the self-check steers the shell: timed waits, clicks,
 * result lines, pictures, the refusal of folders, drops and probes of lists and disk. Steps that
 * can fail take a failure counter by reference and raise it; lastLine and exitStatus turn the
 * final count into the closing text and the exit code. Drops share a single pasteboard, so the
 * order in which they are made matters. One test runs the real program as a process of its own.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>

#include "app/shell/AppDelegate.h"
#include "app/shell/SelfCheckDrop.h"
#include "app/shell/SelfCheckEnd.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "tests/app/AppFixtures.h"

namespace vantrel::selfcheck {
namespace {

using testing::FakeDialogs;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

// Records where presses and releases arrive, in its own coordinates.
class ClickPad : public QWidget {
 public:
  using QWidget::QWidget;
  // Both lists keep the order of arrival, so comparing them shows that each press was let go at
  // the spot where it began.
  std::vector<QPoint> presses;
  std::vector<QPoint> releases;

 protected:
  // The base handler is left out on purpose of the result: QWidget's own would ignore the event,
  // which then travels on to the parent window.
  void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* event) override { releases.push_back(event->position().toPoint()); }
};

// A window of 300 by 200 whose pad lies 40 points in from its left and top.
struct PadWindow {
  // The window has to be declared before the pad, whose initializer takes its address. As the
  // parent it also deletes the pad.
  QWidget window;
  ClickPad* pad = new ClickPad(&window);
  PadWindow() {
    window.resize(300, 200);
    pad->setGeometry(40, 40, 200, 100);
  }
};

TEST(SelfCheckWait, EvaluatesTwentyTimesASecondAtMost) {
  struct Case {
    const char* what;
    double timeout;
    int trueFrom;  // the evaluation from which the condition holds; 0: never
    bool answer;
    int evaluations;
  };
  // The counts follow from one look every 0.05 seconds: 1 / 0.05 gives 20 and 0.5 / 0.05 gives 10,
  // while 0.04 has no room for a single look. In the last two cases the condition would hold at
  // once, yet the answer is false because it is not asked.
  const Case cases[] = {
      {"true at once", 5, 1, true, 1},
      {"true at the third look", 5, 3, true, 3},
      {"never true in a second", 1, 0, false, 20},
      {"never true in half a second", 0.5, 0, false, 10},
      {"a timeout of 0 never looks", 0, 1, false, 0},
      {"below one poll never looks", 0.04, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int evaluations = 0;
    const bool answer = waitUntil(c.timeout, [&] {
      ++evaluations;
      return c.trueFrom > 0 && evaluations >= c.trueFrom;
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(evaluations, c.evaluations);
  }
}

TEST(SelfCheckWait, TheEventLoopTurnsMeanwhile) {
  bool fired = false;
  // The timer can fire only if waitUntil runs the event loop between looks; a plain sleep would
  // leave the flag false until the timeout.
  QTimer::singleShot(100, [&] { fired = true; });
  EXPECT_TRUE(waitUntil(5, [&] { return fired; }));
  fired = false;
  QTimer::singleShot(100, [&] { fired = true; });
  // The pause of 0.3 seconds outlasts the 100 ms timer, so the flag must be set by the time it
  // returns.
  pauseStep(0.3);
  EXPECT_TRUE(fired);
}

TEST(SelfCheckClick, OffsetsCountFromTheRightEdgeAndFromTopOrBottom) {
  struct Case {
    double x, y;
    QPoint at;  // in a view of 200 by 100
  };
  // x is taken from the width: 200 - 25 = 175. A y of 0 or more counts from the top, a negative
  // one from the bottom: 100 - 33 = 67. Fractions are cut off, not rounded: 199.5 and 99.5 become
  // 199 and 99, which keeps the point inside the view.
  const Case cases[] = {
      {25, 25, {175, 25}}, {25, -33, {175, 67}}, {60, -63, {140, 37}}, {200, 0, {0, 0}}, {0.5, -0.5, {199, 99}},
  };
  for (const Case& c : cases) EXPECT_EQ(clickPoint(QSize(200, 100), c.x, c.y), c.at) << c.x << ", " << c.y;
}

TEST(SelfCheckClick, PressesAndReleasesThroughTheWindow) {
  PadWindow pads;
  pads.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pads.window));
  int failures = 0;
  clickView(pads.pad, failures, 25, 25);
  clickView(pads.pad, failures, 25, -33);
  EXPECT_EQ(failures, 0);
  // The expected points are in the pad's own coordinates. In the window the first one lies at
  // (215, 65), so a click that forgot the pad's offset of 40 would show up here.
  EXPECT_EQ(pads.pad->presses, (std::vector<QPoint>{{175, 25}, {175, 67}}));
  EXPECT_EQ(pads.pad->releases, pads.pad->presses);

  // A button under the point is pressed as by hand.
  QWidget window;
  window.resize(200, 100);
  auto* button = new QPushButton("Go", &window);
  // The button covers x from 150 to 189 and y from 10 to 39. A click 30 from the right lands at
  // (170, 25), inside it; one 100 from the right lands at (100, 25), beside it, and leaves the
  // count at 1.
  button->setGeometry(150, 10, 40, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  clickView(&window, failures, 30, 25);
  EXPECT_EQ(clicks, 1);
  clickView(&window, failures, 100, 25);
  EXPECT_EQ(clicks, 1);
}

TEST(SelfCheckClick, BringsAHiddenWindowForwardAndFailsWithoutAView) {
  // The window is deliberately not shown here: clickView has to do that before the press can
  // arrive.
  PadWindow pads;
  int failures = 0;
  ::testing::internal::CaptureStdout();
  clickView(pads.pad, failures, 10, 10);
  clickView(nullptr, failures, 10, 10);
  // The capture spans both calls, so it also proves that the successful click prints nothing. Only
  // the null view writes a line and raises the counter.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FAIL a window to click\n");
  EXPECT_TRUE(pads.window.isVisible());
  EXPECT_EQ(pads.pad->presses, (std::vector<QPoint>{{190, 10}}));
  EXPECT_EQ(failures, 1);
}

TEST(SelfCheckLines, ChecksCountFailuresAndTheLastLineTellsTheOutcome) {
  int failures = 0;
  ::testing::internal::CaptureStdout();
  checkStep("the panel opens", true, failures);
  checkStep("Stop empties the panel", false, failures);
  // An info line is printed as it stands, with no verdict in front; the leading spaces come from
  // the caller.
  infoLine("     Clear took 3 clicks");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "pass the panel opens\nFAIL Stop empties the panel\n     Clear took 3 clicks\n");
  EXPECT_EQ(failures, 1);

  struct Case {
    int failures;
    bool cleared;
    const char* last;
    int status;
  };
  // A failure outranks a skipped part: with 2 failures the text is the same whether cleared is
  // true or false. A skip alone still exits with 0, and the exit code is 1 for one failure as for
  // two, not the count.
  const Case cases[] = {
      {0, true, "ALL PASS", 0},  {0, false, "PASS, 1 SKIPPED", 0}, {2, true, "2 FAILED", 1},
      {2, false, "2 FAILED", 1}, {1, true, "1 FAILED", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastLine(c.failures, c.cleared), c.last);
    EXPECT_EQ(exitStatus(c.failures), c.status);
  }
}

TEST(SelfCheckPictures, DrawTheWindowAtTwiceItsSize) {
  const TempDir disk;
  const QString shots = QString::fromStdString(disk.folder("shots"));
  PadWindow pads;
  pads.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pads.window));
  int failures = 0;
  snapWindow(pads.pad, "1-open", failures, shots);
  const QImage picture(shots + "/1-open.png");
  // The size tells which widget was drawn: 300 by 200 doubled is 600 by 400, whereas the pad alone
  // would give 400 by 200.
  EXPECT_EQ(picture.size(), QSize(600, 400));  // the whole window, not only the pad
  // A shots folder that is not there takes no picture and counts no failure.
  snapWindow(pads.pad, "2-checking", failures, shots + "/missing");
  // The folder must not be created on the way either.
  EXPECT_FALSE(QFileInfo::exists(shots + "/missing"));
  EXPECT_EQ(failures, 0);

  ::testing::internal::CaptureStdout();
  // A missing view does count as a failure, unlike a missing shots folder.
  snapWindow(nullptr, "3-answer", failures, shots);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FAIL picture 3-answer\n");
  EXPECT_EQ(failures, 1);
}

TEST(SelfCheckRefusal, TakesOnlyAFolderWithAControlFile) {
  const TempDir disk;
  // Each name is tried in a folder of its own, so any single one of the three is enough.
  for (const char* name : {".vantrel-scratch", ".vantrel-relink", ".vantrel-online"}) {
    const std::string folder = disk.folder(std::string("with") + name);
    disk.write(std::string("with") + name + "/" + name, "x");
    EXPECT_EQ(refusalOf(QString::fromStdString(folder)), std::nullopt) << name;
  }
  const QString plain = QString::fromStdString(disk.folder("Client work"));
  // This name starts with an accepted one and goes on, so it catches a comparison by prefix.
  disk.write("Client work/.vantrel-scratches", "x");
  const auto refusal = refusalOf(plain);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->contains(plain));
  // A folder that does not exist is refused as well.
  EXPECT_TRUE(refusalOf(plain + "/not there"));
}

TEST(SelfCheckRefusal, TheProgramLeavesSuchAFolderAloneAndSaysWhy) {
  const TempDir disk;
  const std::string folder = projectFolder(disk, "Client work", 1);
  const QString shots = QString::fromStdString(disk.folder("shots"));
  QProcess program;
  // Two paths after the mode: the first is the folder to work in, the second takes the pictures.
  // The folder is an ordinary project without a control file.
  program.start(VANTREL_PROGRAM, {"--test", QString::fromStdString(folder), shots});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  // The reason goes to standard error. Standard output, where the result lines go, stays empty
  // because no step has run.
  EXPECT_TRUE(program.readAllStandardError().contains("carries none of them"));
  EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(QDir(shots).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QString("vantrel-test-%1").arg(program.processId()))));
}

// The delegate over a Checker of its own, launched, with no tray.
struct DropShell {
  // The order of the members matters: the checker uses the three above it, the delegate uses the
  // checker, and destruction runs in reverse, so nothing outlives what it refers to.
  TempDir disk;
  Background background;
  FakeDialogs dialogs;
  Checker checker{background, dialogs, disk.folder("data")};
  AppDelegate delegate{checker, AppDelegate::Mode::test};
  DropShell() { delegate.launched(); }
};

// A drag of text only.
class TextDrag : public DraggingInfo {
 public:
  // The text looks like a path but no URL is set, so a target that parsed text would be caught.
  TextDrag() { data_.setText("/not/a/file/url"); }
  const QMimeData& draggingPasteboard() const override { return data_; }
  Qt::DropActions draggingSourceOperationMask() const override { return Qt::CopyAction; }

 private:
  QMimeData data_;
};

TEST(SelfCheckDrop, CarriesOneFolderAndEveryDropStartsACheck) {
  DropShell shell;
  const std::string folder = projectFolder(shell.disk, "Ad", 2);
  const Drop drop(QString::fromStdString(folder));
  EXPECT_EQ(drop.draggingPasteboard().urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder))});
  // Addresses are compared, not contents: a Drop hands out the one shared pasteboard instead of a
  // copy.
  EXPECT_EQ(&drop.draggingPasteboard(), &Drop::named());
  EXPECT_EQ(drop.draggingSourceOperationMask(), Qt::CopyAction);
  // Before launching has finished there is no target; afterwards the panel takes it.
  ASSERT_TRUE(waitFor([&] { return shell.delegate.panel()->isVisible(); }));
  EXPECT_EQ(shell.delegate.draggingEntered(drop), Qt::CopyAction);

  EXPECT_TRUE(shell.delegate.performDragOperation(drop));
  // The check is counted as soon as the drop returns, before its result is there; hence the wait
  // that follows.
  EXPECT_EQ(shell.checker.checks(), 1);
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().done() != nullptr; }));
  // The same drop once more, with no fresh arrival over the panel in between.
  EXPECT_TRUE(shell.delegate.performDragOperation(drop));
  EXPECT_EQ(shell.checker.checks(), 2);
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().done() != nullptr; }));
  EXPECT_EQ(shell.checker.state().done()->root, folder);

  // A new drop empties the holder of the one before.
  const Drop other(QString::fromStdString(shell.disk / "Other"));
  // The older drop now reports the other folder, since both read the same pasteboard. Make a Drop
  // right before using it, and do not go back to an earlier one.
  EXPECT_EQ(drop.draggingPasteboard().urls().size(), 1);
  EXPECT_EQ(drop.draggingPasteboard().urls().front().toLocalFile().toStdString(), shell.disk / "Other");

  const TextDrag text;
  EXPECT_EQ(shell.delegate.draggingEntered(text), Qt::IgnoreAction);
  EXPECT_FALSE(shell.delegate.performDragOperation(text));
  // The count is unchanged, so the refused text started nothing.
  EXPECT_EQ(shell.checker.checks(), 2);
}

TEST(SelfCheckDrop, NothingTakesADropBeforeLaunchingHasFinished) {
  TempDir disk;
  Background background;
  FakeDialogs dialogs;
  Checker checker{background, dialogs, disk.folder("data")};
  // launched() is left out here, so the delegate exists without a drop target: entering is
  // ignored, and even a drop performed regardless returns false and starts no check.
  AppDelegate delegate{checker, AppDelegate::Mode::test};
  const Drop drop(QString::fromStdString(disk.folder("Ad")));
  EXPECT_EQ(delegate.draggingEntered(drop), Qt::IgnoreAction);
  EXPECT_FALSE(delegate.performDragOperation(drop));
  EXPECT_EQ(checker.checks(), 0);
}

TEST(SelfCheckProbes, ListsAndTexts) {
  // Builds a place in which the number of files and the list of names can disagree, which is what
  // placeNamesComplete looks at.
  const auto place = [](Standing standing, std::int64_t files, std::vector<std::string> names) {
    Report::Place made(standing, "Place", "Place", {}, files, 0, "");
    made.names = std::move(names);
    return made;
  };
  EXPECT_TRUE(placeNamesComplete({}));
  // Missing and locked places need a name for each file: 2 files with "a" and "b" are complete, 2
  // with only "a" are not. Places inside, elsewhere or fixed pass with no names.
  EXPECT_TRUE(placeNamesComplete({place(Standing::missing, 2, {"a", "b"}), place(Standing::inside, 3, {})}));
  EXPECT_FALSE(placeNamesComplete({place(Standing::locked, 2, {"a"})}));
  EXPECT_TRUE(placeNamesComplete({place(Standing::elsewhere, 2, {}), place(Standing::fixed, 1, {})}));

  // With no words to look for the answer is false, and one match among several words is enough.
  // Upper and lower case are told apart.
  EXPECT_FALSE(mentionsAny({}, "anything"));
  EXPECT_TRUE(mentionsAny({"clip.mov", "Ad"}, "Last check: Ad"));
  EXPECT_FALSE(mentionsAny({"Clip.mov"}, "clip.mov"));
  EXPECT_FALSE(longEnough("abc"));
  EXPECT_TRUE(longEnough("abcd"));

  // An empty optional stands for an app without a path; it is dropped, so five entries give four
  // ids. The last two paths differ only in one capital, and just the lower-case one is picked out
  // below.
  const std::vector<std::optional<QString>> apps{QString("/usr/bin/nautilus"), std::nullopt,
                                                 QString("C:\\Program Files\\Adobe\\Photoshop.exe"),
                                                 QString("/opt/maxon/c4d"), QString("/opt/Maxon/c4d")};
  const QStringList ids = bundleIDs(apps);
  EXPECT_EQ(ids.size(), 4);
  EXPECT_EQ(designAppsAmong(ids), (QSet<QString>{"C:\\Program Files\\Adobe\\Photoshop.exe", "/opt/maxon/c4d"}));
  // This test program is among the running ones.
  EXPECT_TRUE(bundleIDs(runningApps()).contains(QCoreApplication::arguments().front()));
}

TEST(SelfCheckProbes, TheDisk) {
  const TempDir disk;
  const std::string here = disk.write("folder/visible.mov", "x");
  disk.write("folder/.hidden", "x");
  disk.folder("folder/inner");
  const std::string gone = disk / "folder/gone.mov";
  // The listing order is not part of what is promised, so the entries are sorted before comparing.
  // Folders are listed beside files; names with a leading dot are not.
  auto entries = visibleEntries(disk / "folder");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"inner", "visible.mov"}));
  // A path that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(visibleEntries(gone).empty());
  EXPECT_TRUE(anyExists({gone, here}));
  // The empty list answers false for "any" and true for "all", so a caller asking allExist about
  // nothing gets a yes.
  EXPECT_FALSE(anyExists({}));
  EXPECT_FALSE(allExist({gone, here}));
  EXPECT_TRUE(allExist({}));
  // The link itself is there but its target is not. It must not count as existing, so the probe
  // follows links.
  ASSERT_EQ(::symlink(gone.c_str(), (disk / "folder/dangling").c_str()), 0);
  EXPECT_FALSE(anyExists({disk / "folder/dangling"}));
}

}  // namespace
}  // namespace vantrel::selfcheck
