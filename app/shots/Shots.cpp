#include "app/shots/Shots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Collector.h"
#include "app/state/DropboxSignIn.h"
#include "app/state/Fetcher.h"
#include "app/ui/CollectView.h"
#include "app/ui/Look.h"
#include "app/ui/OnlineView.h"
#include "app/ui/Palette.h"
#include "app/ui/PanelView.h"
#include "app/ui/RelinkView.h"
#include "app/ui/ReportView.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Json.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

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

// The Collect page of the report's folder in four moments, from made-up but steady
// figures: the files of each project are its links found on this machine.
void renderCollect(const QDir& folder, const Report& report) {
  Background background(1);
  Report bare = report;
  bare.scan.reset();  // nothing is planned: the pictures set every field themselves
  const auto c = Collector::make(background, bare, {});
  // A copy speed learnt before, so that the foot tells how long the copy takes.
  learnSpeed(*c->services().defaults, "Media", 95'000'000);
  const Scan::Result& scan = *report.scan;
  std::map<std::string, std::int64_t> files;
  for (const auto& found : scan.links) {
    if (found.actual) ++files[found.project];
  }
  constexpr std::int64_t kFileBytes = 48'200'000;
  std::vector<Collector::Row> rows;
  Collector::Plan plan;
  std::set<std::string> off;
  for (const auto& project : scan.projects) {
    if (rows.size() == 5) break;  // room below for the groups of a finished run
    const std::int64_t count = files[project];
    rows.push_back({.id = project,
                    .name = PathParts::of(project).name,
                    .place = collecting::placeOf(project, scan.root),
                    .files = count,
                    .bytes = count * kFileBytes + 2'400'000});
    // Every fourth project unticked, so that the heading counts.
    if (rows.size() % 4 == 0) {
      off.insert(project);
      continue;
    }
    plan.copies += count;
    plan.bytes += rows.back().bytes;
    plan.projects.push_back(project);
  }
  plan.moving = plan.bytes;
  plan.room = 412'300'000'000;
  plan.drive = "Media";
  plan.home = scan.root;
  plan.empty = plan.copies == 0 && plan.projects.empty();
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  const auto shot = [&](const QString& name, Collector::State state, Collector::Plan shown) {
    c->showForPictures(rows, std::move(shown), std::move(state), off);
    CollectView view(c, [](const std::vector<std::string>&) {});
    renderShot(folder, name, view, [size] { return size; });
  };
  shot(QStringLiteral("collect-1-ready"), Collector::Ready{}, plan);
  shot(QStringLiteral("collect-2-copying"),
       Collector::Copying{.bytes = plan.bytes * 2 / 5, .name = "clip 0412.mov", .start = now() - 40}, plan);
  Collector::Plan left = plan;
  left.left["/Volumes/Old Drive/Footage/gone 0712.mov"] = "It can't be found on this Mac.";
  shot(QStringLiteral("collect-3-done-gap"),
       Collector::Done{.notes = {"clip 0088.mov, used by " + (rows.empty() ? std::string("Edit") : rows.front().name)}},
       left);
  shot(QStringLiteral("collect-4-failed"), Collector::Failed{.message = "The drive filled up. Nothing was kept."},
       plan);
}

// A made-up relink plan over the report's projects with every section of the list: a
// suggested move, found and same-named files, missing folders and the projects.
std::shared_ptr<const Relink> picturePlan(const Scan::Result& scan) {
  auto plan = std::make_shared<Relink>(scan.root);
  const auto fix = [](const std::string& from, std::optional<std::string> to) {
    return Relink::Fix{.from = from, .link = Link(from, Link::Use::media, Link::Entry::file), .to = std::move(to)};
  };
  Relink::Group rule{
      .way = Relink::Way::rule, .from = "/Volumes/Shoot A/Footage", .to = "/media/ann/Archive/Shoot A/Footage"};
  for (const char* name : {"A001_C003.mov", "A001_C007.mov", "A002_C001.mov", "A002_C014.mov"}) {
    rule.files.push_back(fix(rule.from + "/" + name, rule.to + "/" + name));
  }
  rule.short_ = {rule.from + "/A003_C002.mov"};
  Relink::Group picked{.way = Relink::Way::picked,
                       .from = "/Users/ann/Desktop/Logo final.png",
                       .to = scan.root + "/Graphics/Logo final.png"};
  picked.files = {fix(picked.from, picked.to)};
  Relink::Group moved{.way = Relink::Way::moved, .from = "/Volumes/Media/Music", .to = scan.root + "/Audio/Music"};
  for (const char* name : {"Theme.wav", "Sting.wav"})
    moved.files.push_back(fix(moved.from + "/" + name, moved.to + "/" + name));
  Relink::Group guess{.way = Relink::Way::guess, .from = "/Volumes/Old Drive/SFX", .to = scan.root + "/Audio/SFX"};
  for (const char* name : {"door.wav", "steps.wav", "wind.wav"})
    guess.files.push_back(fix(guess.from + "/" + name, guess.to + "/" + name));
  guess.on = false;
  plan->groups = {rule, picked, moved, guess};
  for (const char* path : {"/Volumes/Gone/Grade/shot 010.exr", "/Volumes/Gone/Grade/shot 020.exr",
                           "/Volumes/Gone/Grade/Old/shot 005.exr", "D:\\Renders\\titles.mov"}) {
    plan->lost.push_back(fix(path, std::nullopt));
  }
  plan->files = 7;
  int n = 0;
  for (const auto& project : scan.projects) {
    if (n == 4) break;  // room above for the sections
    const auto parts = NameParts::of(PathParts::of(project).name);
    Relink::Project row{.from = project,
                        .to = joinPath(PathParts::of(project).folder, parts.base + "_relinked." + parts.extension),
                        .bytes = 84'000'000,
                        .on = n != 2,
                        .files = n == 3 ? 0 : 7 - 2 * n};
    row.follows = n == 3;
    plan->projects.push_back(row);
    ++n;
  }
  return plan;
}

// The Relink page of the report's folder in four moments, from the made-up plan.
void renderRelink(const QDir& folder, const Report& report) {
  const Scan::Result& scan = *report.scan;
  const auto plan = picturePlan(scan);
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // The plan's picture is tall enough for every section.
  const QSize tall(size.width(), std::max(size.height(), 1100));
  const auto shot = [&](const QString& name, relinkPage::Shown shown) {
    shown.name = report.name;
    RelinkView view([shown] { return shown; }, {});
    const QSize points = name.endsWith(QStringLiteral("plan")) ? tall : size;
    renderShot(folder, name, view, [points] { return points; });
  };
  shot(QStringLiteral("relink-1-looking"), {.state = relinkPage::Looking{48'210}});
  shot(QStringLiteral("relink-2-plan"),
       {.state = relinkPage::Ready{},
        .plan = plan,
        .ticks = {{plan->projects.size() > 2 ? plan->projects[2].from : std::string(), false}},
        .more =
            Relink::Suggestion{.rule = {"/Volumes/Shoot A/Stills", "/media/ann/Archive/Shoot A/Stills"}, .files = 12},
        .estimate = QStringLiteral("under a minute")});
  const int total = static_cast<int>(plan->writes().size());
  const std::string writingName =
      plan->projects.empty() ? std::string("Edit.prproj") : PathParts::of(plan->projects.front().from).name;
  shot(QStringLiteral("relink-3-writing"),
       {.state = relinkPage::Writing{1, std::max(total, 2), writingName}, .plan = plan});
  Relink::Done done;
  for (const auto& project : plan->writes()) {
    Relink::Record made;
    made.from = project.from;
    made.to = project.to;
    made.bytes = project.bytes;
    done.made.push_back(std::move(made));
  }
  done.gaps = {"A003_C002.mov, used by " +
               (done.made.empty() ? std::string("Edit_relinked.prproj") : PathParts::of(done.made.front().to).name)};
  done.failed[scan.root + "/Old cut.prproj"] = "It was saved while this was running. Nothing was changed.";
  shot(QStringLiteral("relink-4-done-problems"), {.state = done, .plan = plan});
}

// The online-only files page of the report's folder in four moments, over made-up items
// beside the folder's own projects.
void renderOnline(const QDir& folder, const Report& report) {
  Background background(1);
  Report bare = report;
  bare.scan.reset();  // nothing is looked up: the pictures set every field themselves
  const auto c = makeOperation<Fetcher>(background, bare, [](const std::string&) {});
  DropboxSignIn box(background, std::string(), {});
  const std::string& root = report.scan->root;
  using Online::Way;
  const std::vector<Online::Item> projects = {{root + "/Edit/Main cut.prproj", 84'200'000, Way::sync},
                                              {root + "/Grade/Grade v3.aep", 12'600'000, Way::sync}};
  const std::vector<Online::Item> files = {{"/home/ann/Dropbox/Shoot A/A003_C002.mov", 2'412'000'000, Way::dropbox},
                                           {"/home/ann/Dropbox/Shoot A/A003_C004.mov", 1'870'500'000, Way::dropbox},
                                           {"/home/ann/Library/CloudStorage/GoogleDrive-ann/Music/Score.wav",
                                            96'300'000, Way::sync}};
  const std::vector<Online::Item> byHand = {{"/home/ann/Shared/Stills/Poster.psd", std::nullopt, Way::hand}};
  std::set<std::string> on;
  for (const auto& item : projects) on.insert(item.id);
  on.insert(files.front().id);
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  const auto shot = [&](const QString& name) {
    OnlineView view(c, box, bare, {});
    renderShot(folder, name, view, [size] { return size; });
  };
  const Fetcher::State ready = Fetcher::Ready{};
  box.showForPictures("", "ann@example.com", std::nullopt);
  c->showForPictures(ready, projects, files, on, std::nullopt, std::nullopt);
  shot(QStringLiteral("online-1-files"));
  c->showForPictures(Fetcher::Getting{.done = 1, .of = 3, .name = "Grade v3.aep"}, projects, files, on, std::nullopt,
                     std::nullopt);
  shot(QStringLiteral("online-2-getting"));
  std::vector<Online::Item> signedOut = files;
  for (auto& item : signedOut) {
    if (item.way == Way::dropbox) item = {item.id, std::nullopt, Way::hand};
  }
  signedOut.insert(signedOut.end(), byHand.begin(), byHand.end());
  box.showForPictures("", std::nullopt, std::nullopt);
  c->showForPictures(ready, projects, signedOut, on, std::nullopt, std::nullopt);
  shot(QStringLiteral("online-3-signed-out"));
  box.showForPictures("", "ann@example.com", std::nullopt);
  c->showForPictures(ready, {}, {files[2]}, {}, Fetcher::Last{.got = 3, .failed = {{files[2].id, "Score.wav didn't download. Check that its sync app is running."}}},
                     std::nullopt);
  shot(QStringLiteral("online-4-done"));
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
  const auto shared = std::make_shared<const Report>(*scan);
  const Report& report = *shared;
  setMotion(Motion::off);

  const auto nothing = [](const SharedReport&) {};
  renderPanel(output, QStringLiteral("panel-1-drop"), {PanelState{}, {shared}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-2-checking"),
              {PanelState{PanelState::Checking{report.name, "Open.aep", 5, 14}}, {}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-3-result"), {PanelState{PanelState::Done{shared}}, {}, nothing, {}});
  renderReport(output, report);
  renderCollect(output, report);
  renderRelink(output, report);
  renderOnline(output, report);
  renderGlyph(output);
  return 0;
}

}  // namespace vantrel
