#include "app/shots/Shots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/PanelView.h"
#include "app/ui/ReportView.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Json.h"

namespace vantrel {
namespace {

constexpr double kScale = 2.0;
constexpr int kGlyphSide = 144;
constexpr int kIconSide = 18;
constexpr int kReportWidth = 1120;
constexpr int kReportHeight = 700;

std::optional<Scan::Result> readScan(const QString& path) {
  // Only a regular file: a pipe of that name would hold the run forever.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  try {
    return Scan::Result::fromJson(
        json::parseStored(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Lays the view out at its size, draws it at twice the resolution over the ground colour
// and writes the PNG; a failed write is ignored.
void renderShot(const QDir& folder, const QString& name, QWidget& view, const std::function<QSize()>& size) {
  view.setAttribute(Qt::WA_DontShowOnScreen, true);
  view.show();
  QCoreApplication::processEvents();
  const QSize points = size();
  view.resize(points);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();

  QImage image(QSize(static_cast<int>(points.width() * kScale), static_cast<int>(points.height() * kScale)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kScale);
  image.fill(Palette::ground);
  view.render(&image);
  image.save(folder.filePath(name + QStringLiteral(".png")), "PNG");
  view.close();
}

void renderPanel(const QDir& folder, const QString& name, PanelView::Values values) {
  PanelView panel(nullptr);
  panel.setValues(std::move(values));
  renderShot(folder, name, panel, [&panel] { return panel.fittingSize(); });
}

// TALL gives the report's height in points, as a decimal number; otherwise the window's
// first height.
int reportHeight() {
  bool number = false;
  const double tall = qEnvironmentVariable("TALL").toDouble(&number);
  if (!number || !std::isfinite(tall) || tall < 1 || tall > 20000) return kReportHeight;
  return static_cast<int>(std::lround(tall));
}

void renderReport(const QDir& folder, const Report& report) {
  ReportView view(report, std::nullopt);
  const QSize size(kReportWidth, reportHeight());
  renderShot(folder, QStringLiteral("report"), view, [size] { return size; });
}

// The menu-bar icon drawn black on white, scaled up to fill the whole image.
void renderGlyph(const QDir& folder) {
  QImage image(QSize(kGlyphSide, kGlyphSide), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.scale(double(kGlyphSide) / kIconSide, double(kGlyphSide) / kIconSide);
    drawStatusIcon(painter);
  }
  image.save(folder.filePath(QStringLiteral("glyph.png")), "PNG");
}

}  // namespace

int runShots(int argc, char** argv) {
  int at = 0;
  while (at < argc && std::strcmp(argv[at], "--shots") != 0) ++at;
  if (at + 2 >= argc) {
    std::cout << "usage: --shots <folder> <fonts> <scan.json>" << std::endl;
    return 2;
  }

  // Screenshots never need a display, whatever this session has.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const QDir output(QString::fromLocal8Bit(argv[at + 1]));
  registerFonts(QString::fromLocal8Bit(argv[at + 2]));

  const auto scan = at + 3 < argc ? readScan(QString::fromLocal8Bit(argv[at + 3])) : std::nullopt;
  if (!scan) {
    std::cout << "no scan to draw" << std::endl;
    return 2;
  }
  const Report report(*scan);
  setMotion(Motion::off);

  const auto nothing = [](const Report&) {};
  renderPanel(output, QStringLiteral("panel-1-drop"), {PanelState{}, {report}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-2-checking"),
              {PanelState{PanelState::Checking{report.name, "Open.aep", 5, 14}}, {}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-3-result"), {PanelState{PanelState::Done{report}}, {}, nothing, {}});
  renderReport(output, report);
  renderGlyph(output);
  return 0;
}

}  // namespace vantrel
