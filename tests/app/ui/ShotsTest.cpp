/*
 * Runs the program named by VANTREL_SHOTS_PROGRAM as a child process in its --shots mode and
 * judges it from outside, by its exit status, its standard output and the PNG files it leaves. The
 * tests put inputs in a temporary folder, build a small scan as JSON where drawing is meant to
 * succeed, start the program through one helper and then read the images back. Refused arguments
 * must end with status 2, one fixed line and no image. Sizes and pixel positions are mostly
 * written as points times two, because the window images are drawn at twice the resolution.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <optional>

#include "app/ui/Palette.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Json.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// A run that never ended normally keeps the status -1, which no test expects, so a failed start, a
// timeout or a crash can't pass for a real exit code.
struct Outcome {
  int status = -1;
  QString output;
};

// Waits for the program to end, so its files are complete when this returns. Standard error is not
// part of the output. Without a value for tall, the child sees no TALL variable at all.
Outcome shots(const QStringList& arguments, const std::optional<QString>& tall = std::nullopt) {
  QProcess process;
  process.setProgram(QStringLiteral(VANTREL_SHOTS_PROGRAM));
  process.setArguments(arguments);
  // The screenshot mode must not need a display, whatever the caller has.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With the platform choice taken away and a display name that can't be reached, the child has to
  // pick a display-free platform by itself. An inherited value such as offscreen would hide a
  // failure to do so.
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":none"));
  // Removed even when it is set again just below: a TALL in the caller's own environment would
  // otherwise change the height of the report in the tests that leave it unset.
  environment.remove(QStringLiteral("TALL"));
  if (tall) environment.insert(QStringLiteral("TALL"), *tall);
  process.setProcessEnvironment(environment);
  process.start();
  // A child still running after 60 seconds is killed when the process object goes out of scope, so
  // a hang fails one test without leaving the program behind.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return {};
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// The result of a check of "Spring" with one project: a missing clip, one inside.
std::string scanFile(const TempDir& disk) {
  // Only paths are recorded here. Neither the project nor the clips are created on disk, so the
  // drawing has to work from the scan alone.
  Scan::Result result;
  result.root = disk.folder("Spring");
  const std::string project = result.root + "/Edit.prproj";
  result.projects = {project};
  Scan::Found missing{.project = project, .link = Link("/Volumes/Gone/clip.mov", Link::Use::media, Link::Entry::file)};
  missing.standing = Standing::missing;
  Scan::Found inside{.project = project,
                     .link = Link(result.root + "/Footage/a.mov", Link::Use::media, Link::Entry::file)};
  // The link that was found also carries the path where it was found; the missing one leaves that
  // field as it is by default.
  inside.standing = Standing::inside;
  inside.actual = result.root + "/Footage/a.mov";
  result.links = {missing, inside};
  json::Json out;
  to_json(out, result);
  return disk.write("scan.json", json::dump(out));
}

// Sorted by name, so the result can be compared with a literal list. A folder that doesn't exist
// gives an empty list.
QStringList pngs(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

TEST(ShotsTest, TooFewArgumentsPrintTheUsage) {
  const TempDir out;
  // The folder alone is still too few. With a fonts argument added, the usage line no longer
  // applies and the next test's message takes over.
  for (const QStringList& arguments : {QStringList{QStringLiteral("--shots")},
                                       QStringList{QStringLiteral("--shots"), QString::fromStdString(out.path())}}) {
    const Outcome run = shots(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, QStringLiteral("usage: --shots <folder> <fonts> <scan.json>\n"));
  }
  EXPECT_TRUE(pngs(out.path()).isEmpty());
}

TEST(ShotsTest, NoUsableScanDrawsNothing) {
  const TempDir disk;
  const std::string out = disk.folder("out");
  const std::string fonts = disk.folder("fonts");
  // One file is cut off and doesn't parse; the other is valid JSON but has a root and nothing
  // else. Both must be refused in the same way.
  const std::string garbage = disk.write("garbage.json", "{\"root\": 3");
  const std::string wrong = disk.write("wrong.json", "{\"root\": \"/x\"}");
  const std::string fifo = disk / "fifo.json";
  // Opening a pipe for reading blocks until someone writes, and nobody does here. A program that
  // tried it would run into the helper's timeout and report -1 instead of 2.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The arguments after the fonts folder. The empty list stands for a scan that isn't named at
  // all.
  const struct Case {
    QStringList rest;
  } cases[] = {
      {{}},
      {{QString::fromStdString(disk / "absent.json")}},
      {{QString::fromStdString(garbage)}},
      {{QString::fromStdString(wrong)}},
      {{QString::fromStdString(disk.path())}},  // a folder, not a file
      {{QString::fromStdString(fifo)}},         // never opened, so never waited on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest.join(QLatin1Char(' ')).toStdString());
    QStringList arguments{QStringLiteral("--shots"), QString::fromStdString(out), QString::fromStdString(fonts)};
    arguments << c.rest;
    const Outcome run = shots(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, QStringLiteral("no scan to draw\n"));
  }
  // The cases share one output folder, so a single check at the end catches an image drawn by any
  // of them.
  EXPECT_TRUE(pngs(out).isEmpty());
}

// The longest run of pixels of one colour down a column.
int longestRun(const QImage& image, int x, const QColor& color) {
  // Colours must match exactly, so a blended edge pixel ends a run. A column of gold, gold, grey,
  // gold gives 2.
  int longest = 0;
  int current = 0;
  for (int y = 0; y < image.height(); ++y) {
    current = image.pixelColor(x, y) == color ? current + 1 : 0;
    longest = std::max(longest, current);
  }
  return longest;
}

TEST(ShotsTest, DrawsThePanelsAndTheGlyph) {
  const TempDir disk;
  const std::string out = disk.folder("out");
  // The fonts folder doesn't exist and there is one argument too many; neither may stop the
  // drawing.
  const Outcome run =
      shots({QStringLiteral("--shots"), QString::fromStdString(out), QString::fromStdString(disk / "no fonts"),
             QString::fromStdString(scanFile(disk)), QStringLiteral("extra")});
  ASSERT_EQ(run.status, 0) << run.output.toStdString();
  // The whole list is compared, so an extra image fails as much as a lacking one. A new screen's
  // name has to go in at its sorted place.
  EXPECT_EQ(pngs(out), (QStringList{QStringLiteral("clean-1-old-projects.png"),
                                    QStringLiteral("clean-2-moving.png"),
                                    QStringLiteral("clean-3-put-away.png"),
                                    QStringLiteral("clean-4-search-first.png"),
                                    QStringLiteral("collect-1-ready.png"),
                                    QStringLiteral("collect-2-copying.png"),
                                    QStringLiteral("collect-3-done-gap.png"),
                                    QStringLiteral("collect-4-failed.png"),
                                    QStringLiteral("crash-prompt.png"),
                                    QStringLiteral("glyph.png"),
                                    QStringLiteral("history.png"),
                                    QStringLiteral("move-1-plan.png"),
                                    QStringLiteral("move-2-breaks.png"),
                                    QStringLiteral("online-1-files.png"),
                                    QStringLiteral("online-2-getting.png"),
                                    QStringLiteral("online-3-signed-out.png"),
                                    QStringLiteral("online-4-done.png"),
                                    QStringLiteral("others-1-empty.png"),
                                    QStringLiteral("others-2-searching.png"),
                                    QStringLiteral("others-3-folders.png"),
                                    QStringLiteral("panel-1-drop.png"),
                                    QStringLiteral("panel-2-checking.png"),
                                    QStringLiteral("panel-3-result.png"),
                                    QStringLiteral("problem-form.png"),
                                    QStringLiteral("problem-window.png"),
                                    QStringLiteral("relink-1-looking.png"),
                                    QStringLiteral("relink-2-plan.png"),
                                    QStringLiteral("relink-3-writing.png"),
                                    QStringLiteral("relink-4-done-problems.png"),
                                    QStringLiteral("report.png"),
                                    QStringLiteral("settings.png")}));

  // The problem form is as wide as the panel; the problem-report window is 460 points
  // wide and at least 340 high.
  EXPECT_EQ(QImage(QString::fromStdString(out + "/problem-form.png")).width(), 760);
  // In pixels: 2 * 460 = 920 and 2 * 340 = 680.
  const QImage window(QString::fromStdString(out + "/problem-window.png"));
  EXPECT_EQ(window.width(), 920);
  EXPECT_GE(window.height(), 680);

  std::map<QString, QImage> panels;
  for (const char* name : {"panel-1-drop", "panel-2-checking", "panel-3-result"}) {
    SCOPED_TRACE(name);
    const QImage image(QString::fromStdString(out + "/" + name + ".png"));
    // Stops the test here, because the comparisons further down look the panels up by name and
    // would get an empty image for one that was never stored.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 760);  // 380 points at twice the resolution
    // A whole number of points gives an even number of pixels.
    EXPECT_EQ(image.height() % 2, 0);
    EXPECT_GT(image.height(), 200);
    EXPECT_EQ(image.pixelColor(0, 0), Palette::ground);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), Palette::ground);
    panels[QString::fromLatin1(name)] = image;
  }
  // The drop state lists the report as a recent one, so it is the tallest but one.
  EXPECT_GT(panels[QStringLiteral("panel-1-drop")].height(), panels[QStringLiteral("panel-2-checking")].height());
  // The drop target's fill, 14 points in and past its border.
  EXPECT_EQ(panels[QStringLiteral("panel-1-drop")].pixelColor(2 * 20, 2 * 16), Palette::panel);

  // Inside "Open report", 4 points left of its right edge (14 points from the panel's
  // right), the gold fills the button's height less its rounded corners.
  const QImage& result = panels[QStringLiteral("panel-3-result")];
  // The column is 2 * 362 = 724. A button 30 points high covers 60 pixels, and 8 are allowed for
  // the corners, which leaves 52.
  EXPECT_GE(longestRun(result, 2 * (380 - 14 - 4), Palette::gold), 2 * 30 - 8);
  // The same column without a button has no gold, so the run above can't come from something both
  // states share.
  EXPECT_EQ(longestRun(panels[QStringLiteral("panel-1-drop")], 2 * (380 - 14 - 4), Palette::gold), 0);

  // Positions in the glyph are multiplied by 8, so 144 pixels are 18 units. The link's point (2.6,
  // 7.8) becomes pixel (20, 62) after the fractions are cut off.
  const QImage glyph(QString::fromStdString(out + "/glyph.png"));
  ASSERT_FALSE(glyph.isNull());
  EXPECT_EQ(glyph.size(), QSize(144, 144));
  EXPECT_EQ(glyph.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(glyph.pixelColor(143, 143), QColor(Qt::white));
  EXPECT_EQ(glyph.pixelColor(8 * 9, static_cast<int>(8 * 15.5)), QColor(Qt::black));                     // the line
  EXPECT_EQ(glyph.pixelColor(static_cast<int>(8 * 2.6), static_cast<int>(8 * 7.8)), QColor(Qt::black));  // a link
}

TEST(ShotsTest, DrawsTheReportWindowAtItsHeight) {
  const TempDir disk;
  const std::string scan = scanFile(disk);
  // Text that isn't a number falls back to the default of 700, and a fraction ends up as whole
  // points: 850.4 gives 850.
  const struct Case {
    std::optional<QString> tall;
    int height;
  } cases[] = {
      {std::nullopt, 700}, {QStringLiteral("abc"), 700}, {QStringLiteral("900"), 900}, {QStringLiteral("850.4"), 850}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tall.value_or(QStringLiteral("unset")).toStdString());
    // The text of TALL is part of the name because two cases expect 700. Sharing a folder would
    // let the second one read the first one's report.
    const std::string out = disk.folder("out " + std::to_string(c.height) + c.tall.value_or("").toStdString());
    const Outcome run = shots({QStringLiteral("--shots"), QString::fromStdString(out),
                               QString::fromStdString(disk / "no fonts"), QString::fromStdString(scan)},
                              c.tall);
    ASSERT_EQ(run.status, 0);
    const QImage report(QString::fromStdString(out + "/report.png"));
    ASSERT_FALSE(report.isNull());
    EXPECT_EQ(report.size(), QSize(2 * 1120, 2 * c.height));
    // The sidebar on the left, the page on the right, and the bottom bar's gold
    // "Look for 1 file" at its right end, 4 points in from the button's edge.
    EXPECT_EQ(report.pixelColor(2 * 100, 2 * 400), Palette::panel);
    EXPECT_EQ(report.pixelColor(2 * 700, 2 * 300), Palette::ground);
    // The column is searched over its full height, so the check holds wherever the bottom bar ends
    // up. A button of 34 points gives 68 - 8 = 60 pixels.
    EXPECT_GE(longestRun(report, 2 * (1120 - 32 - 4), Palette::gold), 2 * 34 - 8);
  }
}

// The output folder's parent is absent. Images that can't be saved are no error to the caller: the
// status is 0, nothing is printed, and the absent folder isn't created.
TEST(ShotsTest, AnUnwritableFolderStillEndsWell) {
  const TempDir disk;
  const Outcome run = shots({QStringLiteral("--shots"), QString::fromStdString(disk / "absent/out"),
                             QString::fromStdString(disk.path()), QString::fromStdString(scanFile(disk))});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.output.isEmpty());
  EXPECT_FALSE(QDir(QString::fromStdString(disk / "absent")).exists());
}

}  // namespace
}  // namespace vantrel
