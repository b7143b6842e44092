/*
 * Runs the application shell without a tray: reading arguments, launching, the panel, handing over
 * to a running instance, the report window, the glyph, the dialogs and quitting. Folders reach the
 * checker from a launch, a drop or another process, and the panel and the report window show its
 * state. Results arrive later, so the tests wait for a condition before they read them. The panel
 * is there only after launched(), and folders opened earlier are held until then. Some tests start
 * the real program and reach it through its socket or a signal.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/shell/AppDelegate.h"
#include "app/shell/Arguments.h"
#include "app/shell/Glyph.h"
#include "app/shell/Quit.h"
#include "app/shell/SignalPipe.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/SystemDialogs.h"
#include "app/ui/PanelView.h"
#include "app/ui/ProblemView.h"
#include "app/state/Support.h"
#include "app/state/Wording.h"
#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

// The shell over a Checker of its own, as the program builds it, with no tray (the
// offscreen platform has none).
struct Shell {
  // Declared in order of dependence: the checker refers to the disk, background and dialogs, the
  // delegate to the checker. They are destroyed the other way round.
  TempDir disk;
  Background background;
  FakeDialogs dialogs;
  Checker checker{background, dialogs, disk.folder("data")};
  AppDelegate delegate{checker, AppDelegate::Mode::test};

  std::string headline() {
    // Before launching there is no panel, and the label may be absent; both give an empty string,
    // so this can be polled at any time.
    auto* label = delegate.panel() != nullptr ? delegate.panel()->findChild<QLabel*>("headline") : nullptr;
    return label != nullptr ? label->text().toStdString() : std::string();
  }
  // The panel shows the result of `folder`.
  bool showsDone(const std::string& folder) {
    const Report* report = checker.state().done();
    // The checker having finished is not enough: the headline must match too, which proves that
    // the panel has caught up with the new state.
    return report != nullptr && report->root == folder && headline() == summaryLine(*report).toStdString();
  }
  std::string doneRoot() const {
    const Report* report = checker.state().done();
    // No finished report reads as an empty root, which lets failure messages use this without a
    // check for null.
    return report != nullptr ? report->root : std::string();
  }
};

TEST(Arguments, TakeFoldersAndModes) {
  struct Case {
    QStringList words;
    QStringList folders;
    // The index of the "--shots" word in the list, not of the path after it.
    std::optional<qsizetype> shots;
    bool test;
    std::optional<QString> selfCheck;
  };
  // Words after a mode belong to it: three after "--shots", which leaves "/a" as the folder, and
  // two after "--test", the first of which becomes the self-check folder. A "--test" directly
  // after "--shots" is still read as a mode. Other words starting with a dash are passed over
  // without taking the next word along, so "/a" survives there.
  const Case cases[] = {
      {{"vantrel"}, {}, {}, false, {}},
      {{"vantrel", "/a", "/b"}, {"/a", "/b"}, {}, false, {}},
      {{"vantrel", "--shots", "/out", "/fonts", "/scan.json", "/a"}, {"/a"}, 1, false, {}},
      {{"vantrel", "--shots", "--test"}, {}, 1, true, {}},
      {{"vantrel", "/a", "--test", "/check", "/shots", "/b"}, {"/a", "/b"}, {}, true, "/check"},
      // One path after "--test": the test folders, no self-check, and still not a folder to open.
      {{"vantrel", "--test", "/check"}, {}, {}, true, {}},
      {{"vantrel", "-platform", "--tack-report", "/a"}, {"/a"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.join(' ').toStdString());
    const Arguments read = Arguments::read(c.words);
    EXPECT_EQ(read.folders, c.folders);
    EXPECT_EQ(read.shots, c.shots);
    EXPECT_EQ(read.test, c.test);
    EXPECT_EQ(read.selfCheckFolder, c.selfCheck);
  }
}

TEST(Launch, ShowsThePanelAfterAMomentAndChecksOnlyTheFirstFolder) {
  Shell shell;
  const std::string first = projectFolder(shell.disk, "First", 2);
  const std::string second = projectFolder(shell.disk, "Second", 2);
  // Opening comes before launching here: the folders have to be kept until the panel appears, and
  // only the first is then checked.
  shell.delegate.open({QString::fromStdString(first), QString::fromStdString(second)});
  shell.delegate.launched();
  ASSERT_NE(shell.delegate.panel(), nullptr);
  EXPECT_EQ(shell.delegate.icon(), nullptr);  // no tray offscreen: a window instead
  EXPECT_EQ(shell.delegate.panel()->kind(), PanelWindow::Kind::window);
  QCoreApplication::processEvents();
  // One turn of the event loop is not enough to show the panel, and the check has not begun
  // either: both wait for the moment after launch.
  EXPECT_FALSE(shell.delegate.panel()->isVisible());
  EXPECT_TRUE(shell.checker.state().empty());

  ASSERT_TRUE(waitFor([&] { return shell.delegate.panel()->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().done() != nullptr; }));
  EXPECT_TRUE(shell.showsDone(first)) << shell.doneRoot();
  // A count of 1 proves that the second folder was dropped, not queued or checked and then
  // replaced.
  EXPECT_EQ(shell.checker.checks(), 1);
  ASSERT_EQ(shell.checker.recent().size(), 1u);
}

TEST(Launch, ShowsThePanelWithNothingOpened) {
  Shell shell;
  shell.delegate.launched();
  ASSERT_TRUE(waitFor([&] { return shell.delegate.panel()->isVisible(); }));
  EXPECT_TRUE(shell.checker.state().empty());
  EXPECT_EQ(shell.checker.checks(), 0);
}

TEST(Panel, ChecksADroppedFolderAndRefusesText) {
  Shell shell;
  shell.delegate.launched();
  ASSERT_TRUE(waitFor([&] { return shell.delegate.panel()->isVisible(); }));
  PanelWindow* panel = shell.delegate.panel();
  const QPoint middle = panel->rect().center();

  QMimeData text;
  // The text names a folder that really exists, so the refusal rests on the kind of data and not
  // on a bad path.
  text.setText(QString::fromStdString(shell.disk.path()));
  QDragEnterEvent enterText(middle, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &enterText);
  EXPECT_FALSE(enterText.isAccepted());
  // The drop is sent although the drag was refused, because the drop handler has to decide for
  // itself.
  QDropEvent dropText(middle, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &dropText);
  EXPECT_FALSE(dropText.isAccepted());
  EXPECT_TRUE(shell.checker.state().empty());

  const std::string folder = projectFolder(shell.disk, "Dropped", 3);
  // With the problem form open, an accepted drop must also close it again, as the expectation on
  // reporting() below shows.
  shell.checker.setReporting(true);
  QMimeData urls;
  // The web address comes first, so the panel has to pass over URLs that are not local instead of
  // taking the front one.
  urls.setUrls({QUrl("https://example.com/x"), QUrl::fromLocalFile(QString::fromStdString(folder))});
  QDragEnterEvent enter(middle, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(middle, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(shell.checker.reporting());
  ASSERT_TRUE(waitFor([&] { return shell.showsDone(folder); })) << shell.headline();
}

TEST(Panel, BesideATrayClosesOnEscapeButNotOnLosingFocus) {
  Shell shell;
  PanelWindow popup(shell.checker, PanelWindow::Kind::popup);
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The rectangle plays the part of the tray icon beside which the popup is placed.
  popup.present(QRect(1000, 0, 24, 24));
  ASSERT_TRUE(popup.isVisible());
  QWidget other;
  other.show();
  // Another window takes the focus; the popup must not take that as a reason to close.
  other.activateWindow();
  QCoreApplication::processEvents();
  EXPECT_TRUE(popup.isVisible());
  QTest::keyClick(&popup, Qt::Key_Escape);
  EXPECT_FALSE(popup.isVisible());

  // A panel window without a tray is an ordinary window: Escape leaves it.
  PanelWindow window(shell.checker, PanelWindow::Kind::window);
  // An empty rectangle: there is no tray icon to stand beside.
  window.present(QRect());
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
}

TEST(Panel, TakesTheHeightOfEachStateAndIsNotKeptOnTop) {
  Shell shell;
  PanelWindow popup(shell.checker, PanelWindow::Kind::popup);
  EXPECT_FALSE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  popup.present(QRect(1000, 0, 24, 24));
  ASSERT_TRUE(popup.isVisible());
  // The panel resizes some time after the state changes, so the tests wait for the state and this
  // condition together. Reading the height earlier could give that of the previous state.
  const auto fits = [&popup] { return popup.size() == popup.view()->fittingSize(); };
  // The height of the bare drop target is the measure for the larger result view that follows.
  const int empty = popup.height();

  shell.checker.check(projectFolder(shell.disk, "Spring", 3));
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().done() != nullptr && fits(); }));
  const int done = popup.height();
  EXPECT_GT(done, empty);
  // Back to the drop target, now with the folder among the recent ones: shorter again.
  shell.checker.stop();
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().empty() && fits(); }));
  EXPECT_LT(popup.height(), done);
}

TEST(Panel, ShowsAFreshProblemFormWhileReporting) {
  Shell shell;
  PanelWindow popup(shell.checker, PanelWindow::Kind::popup);
  popup.present(QRect(1000, 0, 24, 24));
  shell.checker.setReporting(true);
  // The form exists as soon as setReporting returns, with no turn of the event loop, and takes the
  // place of the ordinary view.
  ASSERT_NE(popup.problemView(), nullptr);
  EXPECT_FALSE(popup.view()->isVisible());
  EXPECT_TRUE(waitFor([&] { return popup.size() == popup.problemView()->sizeHint(); }));
  // Each opening starts afresh.
  popup.problemView()->findChild<QPlainTextEdit*>("problemNote")->setPlainText("note");
  shell.checker.setReporting(false);
  // Closing gives up the form altogether. A pointer to it must not be kept across
  // setReporting(false); ask problemView() again after each opening.
  EXPECT_EQ(popup.problemView(), nullptr);
  EXPECT_TRUE(popup.view()->isVisible());
  shell.checker.setReporting(true);
  EXPECT_TRUE(popup.problemView()->findChild<QPlainTextEdit*>("problemNote")->toPlainText().isEmpty());
}

TEST(SingleInstance, ALaterLaunchHandsItsFolderToTheRunningOne) {
  Shell shell;
  SingleInstance instance;
  // The name is derived from the same support data that the started program uses; otherwise the
  // two would not meet on one socket.
  const QString socket = SingleInstance::socketFor(QString::fromStdString(support().instance));
  ASSERT_TRUE(instance.listen(socket));
  // Connected before the second launch, since the folder arrives as a signal and one sent earlier
  // would be lost.
  QObject::connect(&instance, &SingleInstance::opened, &shell.delegate, &AppDelegate::open);
  shell.delegate.launched();
  ASSERT_TRUE(waitFor([&] { return shell.delegate.panel()->isVisible(); }));
  const std::string folder = projectFolder(shell.disk, "Handed", 2);

  // Relative to the later launch's own working folder, not to ours.
  QProcess later;
  later.setWorkingDirectory(QString::fromStdString(shell.disk.path()));
  later.start(VANTREL_PROGRAM, {"Handed"});
  ASSERT_TRUE(later.waitForStarted());
  // This process has to keep its event loop turning to serve the later launch.
  // QProcess::waitForFinished would block that loop while the other side waits for it.
  ASSERT_TRUE(waitFor([&] { return later.state() == QProcess::NotRunning; }));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);
  ASSERT_TRUE(waitFor([&] { return shell.checker.state().done() != nullptr; }));
  // The full path proves that the relative "Handed" was resolved in the later launch's working
  // folder.
  EXPECT_EQ(shell.doneRoot(), folder);
}

TEST(SingleInstance, TakesOverASocketLeftBehind) {
  const QString socket = SingleInstance::socketFor("vantrel-left-behind");
  {
    // A server that ends without removing its socket file, as a killed Vantrel does.
    QLocalServer old;
    old.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(old.listen(socket));
    old.close();
  }
  EXPECT_FALSE(SingleInstance::forward(socket, {"/a"}));
  SingleInstance instance;
  EXPECT_TRUE(instance.listen(socket));
}

TEST(ReportWindow, IsMadeOnceAndKeepsItsPageForTheSameFolder) {
  Shell shell;
  shell.delegate.launched();
  // Builds a report by hand, without a check. Each call makes a new object, so two reports with
  // one name share a root but not an address; that separates "same folder" from "same report".
  const auto canned = [](const std::string& name) {
    Report report(name, "", 0, {}, {}, false);
    report.root = "/Projects/" + name;
    return std::make_shared<const Report>(std::move(report));
  };
  const SharedReport first = canned("First");
  const SharedReport again = canned("First");
  const SharedReport other = canned("Other");

  shell.delegate.openReport(first);
  ReportWindow* window = shell.delegate.reportWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Vantrel");
  EXPECT_EQ(window->size(), QSize(1120, 700));
  EXPECT_EQ(window->minimumSize(), QSize(900, 520));
  // Moving the window off its first place makes a second centring visible; left where it was, the
  // position would match either way.
  window->move(window->pos() + QPoint(37, 0));
  const QPoint moved = window->pos();

  // Any page other than links will do: it must survive the same folder being opened again, and
  // give way to links when another folder is opened.
  shell.checker.setPage(Page::collect);
  window->close();
  EXPECT_FALSE(window->isVisible());
  shell.delegate.openReport(again);
  // The pointer is the same as before closing, so closing only hides the window and does not
  // delete it.
  EXPECT_EQ(shell.delegate.reportWindow(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), moved);  // centred only the first time
  EXPECT_EQ(shell.checker.page(), Page::collect);

  shell.delegate.openReport(other);
  EXPECT_EQ(shell.checker.page(), Page::links);
  EXPECT_EQ(shell.checker.shown()->root, "/Projects/Other");
}

TEST(Glyph, IsDrawnAgainOnlyWhenTheLineChangesLength) {
  struct Case {
    std::optional<double> progress;
    int bar;
  };
  // At 36 pixels the full line is 22 long. 0.5 gives 11, and 0.51 gives 11.22, cut to 11, so no
  // new drawing is needed. Progress is held between 0 and 1: -0.5 gives 0 and 1.7 gives 22.
  // Without progress the answer is -1, which stays distinct from a line of length 0.
  const Case cases[] = {{std::nullopt, -1}, {-0.5, 0}, {0.0, 0}, {0.5, 11}, {0.51, 11}, {1.0, 22}, {1.7, 22}};
  for (const Case& c : cases) EXPECT_EQ(glyphBar(c.progress, 36), c.bar) << c.progress.value_or(-9);
  EXPECT_NE(drawGlyph(std::nullopt, 36, Qt::white), drawGlyph(0.5, 36, Qt::white));
  EXPECT_NE(drawGlyph(0.5, 36, Qt::white), drawGlyph(1.0, 36, Qt::white));
}

// The icon laid over a tray bar of one colour: how far the most different pixel is from
// the bar, in grey levels.
int contrastOver(const QImage& icon, const QColor& bar) {
  QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(bar);
  QPainter painter(&shown);
  painter.drawImage(0, 0, icon);
  painter.end();
  int most = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      // The largest difference wins, so a single strong pixel sets the result. It tells whether
      // something stands out from the bar, not how much of the icon does.
      most = std::max(most, std::abs(qGray(shown.pixel(x, y)) - qGray(bar.rgb())));
    }
  }
  return most;
}

TEST(Glyph, FollowsTheDesktopPaletteAndReadsOnLightAndDarkBars) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(246, 245, 244));
  light.setColor(QPalette::WindowText, QColor(30, 30, 30));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(36, 36, 36));
  dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
  for (const QPalette& palette : {light, dark}) {
    const GlyphInk ink = glyphInk(palette);
    // Ink and halo are the desktop's text and window colours, taken over unchanged, so they
    // contrast with each other as far as the palette does.
    EXPECT_EQ(ink.ink, palette.color(QPalette::WindowText));
    EXPECT_EQ(ink.halo, palette.color(QPalette::Window));
    for (const int pixels : {18, 36}) {
      const QImage icon = drawGlyph(0.5, pixels, ink.ink, ink.halo);
      // The bars need not match the palette. On white, the dark palette's ink of 240 differs by
      // only 15, but its halo of 36 differs by 219; on black, the light palette's ink of 30 is
      // weak and its halo carries the icon. Either one reaching 150 is enough.
      for (const QColor bar : {QColor(Qt::white), QColor(Qt::black), QColor(60, 60, 60), QColor(230, 230, 230)}) {
        EXPECT_GE(contrastOver(icon, bar), 150) << pixels << " over " << bar.name().toStdString();
      }
    }
  }
  // Without a halo, the old near-white ink is lost on a light bar.
  EXPECT_LT(contrastOver(drawGlyph(0.5, 18, QColor(0xf2, 0xf2, 0xf2)), Qt::white), 20);
}

TEST(SystemDialogs, StartInTheCheckedFolderElseHome) {
  const TempDir disk;
  const std::string folder = disk.folder("Spring");
  const std::string file = disk.write("notes.txt", "x");
  const struct Case {
    std::optional<std::string> checked;
    // Only an existing folder is used as the start. With nothing checked, a folder that has gone,
    // or a plain file, the dialog falls back to home.
    QString start;
  } cases[] = {
      {folder, QString::fromStdString(folder)},
      {std::nullopt, QDir::homePath()},
      {disk / "gone", QDir::homePath()},
      {file, QDir::homePath()},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogStart(c.checked), c.start) << c.checked.value_or("none");

  // The save dialog itself opens there, proposing the name.
  SystemDialogs dialogs;
  // The dialogs are given a function rather than a value, so the checked folder can be asked for
  // when a dialog opens.
  dialogs.setChecked([folder] { return std::optional(folder); });
  QString opened;
  QString proposed;
  // saveFile blocks until its dialog closes, so the inspection is queued beforehand and runs
  // inside the dialog's own event loop. Rejecting at the end is what lets saveFile return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    opened = dialog->directory().absolutePath();
    // value(0) gives an empty string if nothing is selected, where indexing would fail.
    proposed = dialog->selectedFiles().value(0);
    dialog->reject();
  });
  // A rejected dialog comes back as no path at all.
  EXPECT_EQ(dialogs.saveFile("Report.csv", "csv"), std::nullopt);
  EXPECT_EQ(opened, QString::fromStdString(folder));
  EXPECT_EQ(proposed, QString::fromStdString(folder + "/Report.csv"));
}

// An operation that works until it is cancelled, and then takes a moment to wind down.
void keepBusy(Operation& operation, std::atomic<bool>& wound) {
  operation.run(Priority::user, [&wound](const Task& task) {
    while (!task.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The pause between cancelling and the flag gives a quit that does not wait the time to
    // overtake it and be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wound = true;
  });
}

TEST(Quit, ASignalWaitsForBusyOperationsToStop) {
  Shell shell;
  int terminated = 0;
  bool woundFirst = false;
  // Atomic because the operation's worker sets it while the test's thread reads it. The operation
  // holds a reference, so the flag has to outlive it.
  std::atomic<bool> wound = false;
  Quit quit(shell.checker, [&] {
    ++terminated;
    // Records the flag at the moment of termination; reading it after the wait could hide a quit
    // that came too early.
    woundFirst = wound;
  });
  // The pipe must be in place before the signals are sent, since the default action of SIGTERM and
  // SIGINT would end the test program itself.
  SignalPipe pipe;
  QObject::connect(&pipe, &SignalPipe::terminate, &quit, &Quit::request);
  QSignalSpy stopping(&quit, &Quit::stopping);

  auto copying = makeOperation<Operation>(shell.background);
  // Keeping the operation among the controllers is what makes the checker count as busy; running
  // it alone would not tie it to the checker.
  shell.checker.controllers().keep(Controllers::Kind::collect, "/Projects/Ad", copying);
  keepBusy(*copying, wound);
  ASSERT_TRUE(shell.checker.busy());

  ::kill(::getpid(), SIGTERM);
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(waitFor([&] { return terminated > 0; }));
  EXPECT_TRUE(woundFirst);
  EXPECT_FALSE(shell.checker.busy());
  // A request after termination must change nothing. Together with the two signals above that
  // makes three requests, yet one termination and one stopping signal.
  quit.request();
  QCoreApplication::processEvents();
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(stopping.count(), 1);
}

TEST(Quit, ASignalQuitsAtOnceWhenNothingIsBusy) {
  Shell shell;
  int terminated = 0;
  Quit quit(shell.checker, [&] { ++terminated; });
  SignalPipe pipe;
  QObject::connect(&pipe, &SignalPipe::terminate, &quit, &Quit::request);
  QSignalSpy stopping(&quit, &Quit::stopping);
  // A running check does not hold quitting up.
  shell.checker.check(projectFolder(shell.disk, "Checked", 2));

  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(waitFor([&] { return terminated > 0; }));
  // stopping is sent only when there is something to wait for, so here the quit goes through
  // without it.
  EXPECT_EQ(stopping.count(), 0);
}

TEST(Program, EndsOnSigterm) {
  const TempDir disk;
  const std::string folder = projectFolder(disk, "Ad", 2);
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A single path after "--test" starts no self-check, so the program stays up until it is told to
  // end.
  program.start(VANTREL_PROGRAM, {"--test", QString::fromStdString(folder)});
  ASSERT_TRUE(program.waitForStarted());
  // Listening for later launches: the signal pipe is in place by then.
  const QString socket = SingleInstance::socketFor(QString("vantrel-test-%1").arg(program.processId()));
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }));
  ASSERT_EQ(program.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  // A process killed by an unhandled SIGTERM would be reported as a crash exit. A normal exit with
  // code 0 shows that the program caught the signal and shut down by itself.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace vantrel
