/*
 * Supplies the fonts, menu colours, folder dialog and status icon that the pages share. Each font
 * goes through sized, which turns logical pixels into Qt's points. monoFont relies on
 * monoAvailable, whose first answer is kept for the life of the process, so registerFonts has to
 * run before the first monospaced font is asked for. The motion setting is likewise one value for
 * the whole process.
 */
#include "app/ui/Look.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

#include "app/ui/Palette.h"

namespace vantrel {
namespace {

constexpr const char* kMonoFamily = "IBM Plex Mono";

QFont::Weight qtWeight(Weight weight) {
  switch (weight) {
    case Weight::regular:
      return QFont::Normal;
    case Weight::medium:
      return QFont::Medium;
    case Weight::semibold:
      return QFont::DemiBold;
    case Weight::bold:
      return QFont::Bold;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so the compiler
  // can warn when a weight is added.
  return QFont::Normal;
}

// Qt sizes fonts in typographic points of the screen's resolution; the looks are given in
// logical pixels, so a size in points is converted through the screen's logical dpi.
QFont sized(QFont font, double points, Weight weight) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, or with one that reports no resolution, 96 dpi is assumed. There a size of
  // 13 becomes 13 × 72 / 96 = 9.75 points, which Qt draws 13 pixels high; at 72 dpi it stays 13.
  const double dpi = screen != nullptr && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
  font.setPointSizeF(points * 72.0 / dpi);
  font.setWeight(qtWeight(weight));
  font.setItalic(false);
  return font;
}

// Returns a reference to a static made on first use, so the setter and the getter below share one
// value.
Motion& currentMotion() {
  static Motion value = Motion::on;
  return value;
}

}  // namespace

QFont systemFont(double points, Weight weight) {
  return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), points, weight);
}

QFont systemMonoFont(double points, Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return sized(font, points, weight);
}

int registerFonts(const QString& folder) {
  int registered = 0;
  const QDir dir(folder);
  // Looks only at the folder itself, not at subfolders, and takes hidden files too. Sorting by
  // name keeps the registration order the same on each run.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
    // A file that Qt cannot load as a font gives -1 and is not counted.
    if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++registered;
  }
  return registered;
}

bool monoAvailable() {
  static const bool available = QFontDatabase::families().contains(QString::fromLatin1(kMonoFamily));
  return available;
}

QFont monoFont(double points, Weight weight) {
  if (!monoAvailable()) return systemMonoFont(points, weight);
  QFont font(QString::fromLatin1(kMonoFamily));
  font.setFixedPitch(true);
  return sized(font, points, weight);
}

void setMotion(Motion motion) { currentMotion() = motion; }
Motion motion() { return currentMotion(); }

// The third colour is used twice, for the border and for the selected entry, so changing it alters
// both.
QString menuStyle() {
  return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                        "QMenu::item { padding: 4px 14px; }"
                        "QMenu::item:selected { background: %3; }")
      .arg(Palette::panel.name(), Palette::text.name(), Palette::edge.name());
}

std::optional<std::string> chooseFolder(const QString& prompt, const QString& message, const QString& start) {
  QFileDialog dialog(nullptr, QString(), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, prompt);
  dialog.setWindowTitle(message);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  // Guards front(), which must not be called on an empty list.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

bool drawStatusIcon(QPainter& painter, std::optional<double> progress) {
  // The geometry is laid out with the origin at the bottom left; Qt's is at the top left.
  constexpr double kSide = 18.0;
  constexpr double kStroke = 1.6;
  // 18 − 2.5 = 15.5 from the top, which is 2.5 above the icon's lower edge.
  constexpr double kLineY = kSide - 2.5;
  constexpr double kStart = 3.5;
  constexpr double kEnd = 14.5;

  // Paired with restore at the end, so the caller's pen, brush and opacity survive.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, kStroke));
  // Two links 7.2 × 6 with their lower edges at y = 7.2, overlapping by 1.6.
  const double top = kSide - (7.2 + 6.0);
  painter.drawRoundedRect(QRectF(2.6, top, 7.2, 6.0), 3.0, 3.0);
  painter.drawRoundedRect(QRectF(8.2, top, 7.2, 6.0), 3.0, 3.0);

  const QPen line(Qt::black, kStroke, Qt::SolidLine, Qt::RoundCap);
  const auto stroke = [&](double from, double to, double opacity) {
    painter.setOpacity(opacity);
    if (to > from) {
      painter.setPen(line);
      painter.drawLine(QPointF(from, kLineY), QPointF(to, kLineY));
    } else {
      // A line of no length is the round cap alone: a dot.
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::black);
      painter.drawEllipse(QPointF(from, kLineY), kStroke / 2, kStroke / 2);
      painter.setBrush(Qt::NoBrush);
    }
  };
  if (!progress) {
    stroke(kStart, kEnd, 1.0);
  } else {
    // Progress outside 0 to 1 is held to the ends of the track. At 0.5 the line runs from 3.5 to
    // 3.5 + 11 × 0.5 = 9; at 0 both ends meet and stroke draws a dot.
    const double p = std::clamp(*progress, 0.0, 1.0);
    // The faint track goes first so that the progress covers it.
    stroke(kStart, kEnd, 0.35);
    stroke(kStart, kStart + (kEnd - kStart) * p, 1.0);
  }
  painter.restore();
  return true;
}

}  // namespace vantrel
