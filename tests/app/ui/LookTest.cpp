/*
 * Checks the measurements, colours, drawing and wording that the app's widgets share. Rules with
 * many cases run through tables of inputs and expected results, while drawn parts are rendered
 * into a transparent image whose pixels are then read, so a pixel with alpha 0 was not painted.
 * The tests do not depend on each other's order. Sizes are in points, and where an image is drawn
 * larger the pixel positions are scaled to match.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <limits>

#include "app/ui/FamilyButton.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Tick.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

TEST(FamilyButtonTest, SizesFollowTheTable) {
  using Kind = FamilyButton::Kind;
  using Size = FamilyButton::Size;
  const struct Case {
    Kind kind;
    Size size;
    double points;
    Weight weight;
    int padding;
    int height;
  } cases[] = {
      {Kind::gold, Size::normal, 13, Weight::medium, 16, 34},
      {Kind::gold, Size::small, 13, Weight::medium, 16, 30},
      {Kind::ghost, Size::normal, 13, Weight::medium, 16, 34},
      {Kind::ghost, Size::small, 12, Weight::regular, 10, 26},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure, since the checks below are shared by all four.
    SCOPED_TRACE(::testing::Message() << "gold " << (c.kind == Kind::gold) << " small " << (c.size == Size::small));
    const FamilyButton button(QStringLiteral("Open report"), c.kind, c.size);
    const QFont expected = systemFont(c.points, c.weight);
    EXPECT_DOUBLE_EQ(button.font().pointSizeF(), expected.pointSizeF());
    EXPECT_EQ(button.font().weight(), expected.weight());
    EXPECT_EQ(FamilyButton::sidePadding(c.kind, c.size), c.padding);
    EXPECT_EQ(button.sizeHint().height(), c.height);
    // The label keeps its whole width between the paddings.
    const double label = QFontMetricsF(expected).horizontalAdvance(QStringLiteral("Open report"));
    // The label's width is rounded up before the paddings are added, so no part of a letter is
    // lost. A label of 70.2 points would give 71 + 2 × 16 = 103 with the wide padding and 71 + 2 ×
    // 10 = 91 with the narrow one.
    EXPECT_EQ(button.sizeHint().width(), static_cast<int>(std::ceil(label)) + 2 * c.padding);
  }
}

TEST(FamilyButtonTest, ColoursFollowKindEnabledAndPressed) {
  FamilyButton gold(QStringLiteral("Go"), FamilyButton::Kind::gold, FamilyButton::Size::small);
  EXPECT_EQ(gold.labelColor(), Palette::ground);
  EXPECT_EQ(gold.fillColor(), Palette::gold);
  EXPECT_EQ(gold.borderColor(), Palette::gold);
  EXPECT_EQ(gold.opacity(), 1.0);
  // setDown gives the pressed look without a mouse event.
  gold.setDown(true);
  EXPECT_EQ(gold.opacity(), 0.8);

  FamilyButton ghost(QStringLiteral("Go"), FamilyButton::Kind::ghost);
  EXPECT_EQ(ghost.labelColor(), Palette::text);
  // Alpha alone is compared: with 0 the fill is invisible, whatever its colour.
  EXPECT_EQ(ghost.fillColor().alpha(), 0);
  EXPECT_EQ(ghost.borderColor(), Palette::edge);

  // Once disabled, both kinds look alike: gold loses its fill and its own border colour.
  for (FamilyButton* button : {&gold, &ghost}) {
    button->setEnabled(false);
    EXPECT_EQ(button->labelColor(), Palette::muted);
    EXPECT_EQ(button->fillColor().alpha(), 0);
    EXPECT_EQ(button->borderColor(), Palette::line);
  }
}

TEST(TickTest, ShowsTheMarkOnlyWhenOn) {
  for (const bool on : {false, true}) {
    Tick tick(on);
    EXPECT_EQ(tick.size(), QSize(14, 14));
    // 28 pixels at a ratio of 2 cover the 14 points of the tick, so pixel (14, 14) is its middle
    // and pixel (1, 14) lies on the left edge.
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise paint the image
    // and hide whether the mark is there.
    tick.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(image.pixel(1, 14)), 0);                   // the outline
    EXPECT_EQ(image.pixelColor(14, 14).alpha() > 0, on) << on;  // the mark crosses the middle
  }
}

TEST(ChooseFolderTest, CancelGivesNothingAndFilesCannotBeChosen) {
  std::optional<QFileDialog::FileMode> mode;
  // chooseFolder blocks until its dialog closes, so the answer is queued beforehand and runs
  // inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    mode = dialog->fileMode();
    dialog->reject();
  });
  EXPECT_EQ(chooseFolder(QStringLiteral("Check"), QStringLiteral("Choose a folder"), QDir::homePath()), std::nullopt);
  EXPECT_EQ(mode, QFileDialog::Directory);
}

// On a width of 200, 0.005 would give 1 point and is raised to 2, while 1.7 is cut to the full
// 200. NaN fails every ordinary comparison, so it has a row of its own and must end at the
// minimum.
TEST(ProgressLineTest, FillIsClampedAndNeverUnderTwoPoints) {
  const struct Case {
    double fraction;
    double fill;
  } cases[] = {
      {0.0, 2.0},
      {-0.5, 2.0},
      {0.005, 2.0},
      {0.25, 50.0},
      {1.0, 200.0},
      {1.7, 200.0},
      {std::numeric_limits<double>::quiet_NaN(), 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_DOUBLE_EQ(ProgressLine::fillWidth(200, c.fraction), c.fill);
  }
  // The widget clamps the fraction it stores as well, not just the width it draws.
  const ProgressLine line(1.7);
  EXPECT_EQ(line.fraction(), 1.0);
  EXPECT_EQ(line.sizeHint().height(), 3);
}

TEST(ProgressLineTest, DrawsTheFractionItIsGivenAtOnce) {
  // A fast check steps from nothing to the end within a few frames: the line is there.
  ProgressLine line(0.2);
  line.resize(200, 3);
  // The steps go up and then down, and no events run between setting and rendering, so a fill that
  // moved gradually would still show the old place.
  for (const double fraction : {0.6, 0.9, 0.3}) {
    line.setFraction(fraction);
    EXPECT_EQ(line.fraction(), fraction);
    QImage image(200, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    line.render(&image);
    // For 0.6 the fill ends at 120, and the samples are taken at 118 and 122, two pixels clear of
    // the edge where colours may blend.
    const int fill = static_cast<int>(ProgressLine::fillWidth(200, fraction));
    EXPECT_EQ(image.pixelColor(fill - 2, 1), Palette::text) << fraction;
    EXPECT_NE(image.pixelColor(fill + 2, 1), Palette::text) << fraction;
  }
}

// The icon drawn 8 times larger, so that a point of the icon is 8 × 8 pixels.
QImage statusIcon(std::optional<double> progress) {
  // 144 is 18 points times 8, the same 18 that alphaAt uses to turn the height over.
  QImage image(144, 144, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(8, 8);
  EXPECT_TRUE(drawStatusIcon(painter, progress));
  return image;
}

// Heights count from the bottom of the icon, while image rows count from the top: (5.0, 2.5)
// becomes column 40 and row (18 − 2.5) × 8 = 124.
int alphaAt(const QImage& image, double x, double yFromBottom) {
  return qAlpha(image.pixel(static_cast<int>(x * 8), static_cast<int>((18 - yFromBottom) * 8)));
}

TEST(StatusIconTest, ProgressDrawsASolidLineOverAFaintTrack) {
  const QImage half = statusIcon(0.5);
  EXPECT_EQ(alphaAt(half, 5.0, 2.5), 255);  // the progress, 3.5 to 9.0
  EXPECT_EQ(alphaAt(half, 8.5, 2.5), 255);
  // 0.35 × 255 is about 89; the margin of 3 allows for rounding in the blending.
  EXPECT_NEAR(alphaAt(half, 12.0, 2.5), 89, 3);  // the track at 0.35
  EXPECT_EQ(alphaAt(half, 16.5, 2.5), 0);        // past the track's round end
  EXPECT_EQ(alphaAt(half, 9.0, 5.0), 0);         // between the line and the links
  EXPECT_EQ(alphaAt(half, 2.6, 10.2), 255);      // the first link's left side
  EXPECT_EQ(alphaAt(half, 15.4, 10.2), 255);     // the second link's right side

  // Without progress the same line is solid along its length: 12.0 reads 255 here and about 89 at
  // half progress.
  const QImage idle = statusIcon(std::nullopt);
  EXPECT_EQ(alphaAt(idle, 12.0, 2.5), 255);
  EXPECT_EQ(alphaAt(idle, 14.0, 2.5), 255);

  // A negative value counts as progress at its start, not as the missing progress above.
  const QImage none = statusIcon(-1.0);  // a dot at the start over the track
  EXPECT_EQ(alphaAt(none, 3.5, 2.5), 255);
  EXPECT_NEAR(alphaAt(none, 8.0, 2.5), 89, 3);
}

// Without a plural of its own the noun takes an "s". The singular goes with exactly 1, so 0 and -1
// take the plural.
TEST(CountPhraseTest, GroupsTheCountAndPicksTheNoun) {
  const struct Case {
    std::int64_t count;
    const char* word;
    std::optional<QString> plural;
    const char* expected;
  } cases[] = {
      {1, "project", std::nullopt, "1 project"},
      {1200, "file", std::nullopt, "1,200 files"},
      {2, "copy", QStringLiteral("copies"), "2 copies"},
      {1, "copy", QStringLiteral("copies"), "1 copy"},
      {0, "file", std::nullopt, "0 files"},
      {-1, "file", std::nullopt, "-1 files"},
      {1234567, "link", std::nullopt, "1,234,567 links"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countPhrase(c.count, QString::fromUtf8(c.word), c.plural), QString::fromUtf8(c.expected));
  }
}

TEST(MonoFontTest, FallsBackToTheSystemMonospaceWithoutTheFonts) {
  const TempDir fonts;
  // The result counts the fonts registered. An empty folder, an absent one and a .ttf file without
  // a font in it all give 0 rather than an error.
  EXPECT_EQ(registerFonts(QString::fromStdString(fonts.path())), 0);
  EXPECT_EQ(registerFonts(QString::fromStdString(fonts / "absent")), 0);
  fonts.write("not a font.ttf", "plain text");
  EXPECT_EQ(registerFonts(QString::fromStdString(fonts.path())), 0);
  // With the font installed monoFont could find it and there would be no fallback to test. The
  // registration checks above have run by then.
  if (QFontDatabase::families().contains(QStringLiteral("IBM Plex Mono"))) {
    GTEST_SKIP() << "IBM Plex Mono is installed on this machine";
  }
  EXPECT_FALSE(monoAvailable());
  for (const Weight weight : {Weight::regular, Weight::medium}) {
    const QFont mono = monoFont(13, weight);
    const QFont system = systemMonoFont(13, weight);
    EXPECT_EQ(mono.family(), system.family());
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), system.pointSizeF());
    EXPECT_EQ(mono.weight(), system.weight());
    // QFontInfo describes the font the system really picked, not the one asked for, so this shows
    // that the letters are equally wide.
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
  }
}

}  // namespace
}  // namespace vantrel
