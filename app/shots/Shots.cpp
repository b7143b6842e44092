/*
 * Draws the application's pages, panels and windows as PNG files into one folder, using the
 * offscreen platform, a stored scan and made-up figures. runShots reads the command line, starts
 * Qt, loads the fonts, turns the scan into one shared Report and calls the render functions in
 * turn. Those put a view into the wanted state and hand it to renderShot, which lays it out,
 * paints it and saves it. Several of them dereference the report's scan unchecked, so runShots has
 * to turn away a missing scan before calling them. Page sizes follow the TALL environment variable
 * through reportHeight.
 */
#include "app/shots/Shots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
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
#include "app/state/Checker.h"
#include "app/state/Cleaner.h"
#include "app/state/Collector.h"
#include "app/state/Dialogs.h"
#include "app/state/DropboxSignIn.h"
#include "app/state/Fetcher.h"
#include "app/state/MoveCheck.h"
#include "app/state/OtherFolders.h"
#include "app/ui/CleanUpView.h"
#include "app/ui/CollectView.h"
#include "app/ui/CrashPrompt.h"
#include "app/ui/HistoryView.h"
#include "app/ui/Look.h"
#include "app/ui/MoveView.h"
#include "app/ui/OnlineView.h"
#include "app/ui/OthersView.h"
#include "app/ui/Palette.h"
#include "app/ui/PanelView.h"
#include "app/ui/ProblemReportWindow.h"
#include "app/ui/ProblemView.h"
#include "app/ui/RelinkView.h"
#include "app/ui/ReportView.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Json.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

// Pixels per point: a report of 1120 by 700 points becomes an image of 2240 by 1400 pixels.
constexpr double kScale = 2.0;
// Counted in image pixels, not points: the glyph's image gets no device pixel ratio.
constexpr int kGlyphSide = 144;
// The square that the icon's drawing coordinates fill; 144 / 18 gives the glyph a scale of 8.
constexpr int kIconSide = 18;
constexpr int kReportWidth = 1120;
// Used when TALL is unset or out of range. The pages take 39 less, so 661 by default.
constexpr int kReportHeight = 700;

// A path that is no regular file, a file that can't be opened and JSON that doesn't parse or fit
// all end as an empty result, so the caller has a single failure to handle.
std::optional<Scan::Result> readScan(const QString& path) {
  // Only a regular file: a pipe of that name would hold the run forever.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The parser gets a view into these bytes, so they have to live until the result has been built.
  // Their length is passed along, so a zero byte in the file doesn't cut the text short.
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
  // The attribute has to be set before show(), which then readies the widget and its layout
  // without putting a window on the screen.
  view.setAttribute(Qt::WA_DontShowOnScreen, true);
  view.show();
  QCoreApplication::processEvents();
  // Asked for only now, which is why the size comes as a function: a fitting size or size hint is
  // dependable only once the view has been shown and its pending events are handled.
  const QSize points = size();
  view.resize(points);
  // The new size can leave layout requests in the queue. They are delivered here, so that the
  // children sit in their final places before the painting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();

  // The size in pixels: a page of 887 by 661 points needs 1774 by 1322.
  QImage image(QSize(static_cast<int>(points.width() * kScale), static_cast<int>(points.height() * kScale)),
               QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, the view paints in points and Qt scales it up. Without it the view would
  // fill only the top left quarter of the image.
  image.setDevicePixelRatio(kScale);
  // A new QImage holds undefined pixels, so it needs a fill before anything is drawn on it.
  image.fill(Palette::ground);
  view.render(&image);
  image.save(folder.filePath(name + QStringLiteral(".png")), "PNG");
  view.close();
}

// The panel chooses its own size, which depends on its values; they are set first and
// fittingSize() is asked inside renderShot. Each picture gets a new panel, so nothing carries over
// from the one before.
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
  // Text such as "inf" or "nan" can parse as a number, hence the finite test. The bounds keep the
  // rounding within int and the image to a size that can be allocated: 1500.6 gives 1501, while 0
  // and 20001 fall back to 700.
  if (!number || !std::isfinite(tall) || tall < 1 || tall > 20000) return kReportHeight;
  return static_cast<int>(std::lround(tall));
}

// The report fills the whole width of 1120 points, unlike the pages, which are drawn 233 points
// narrower.
void renderReport(const QDir& folder, const Report& report) {
  ReportView view(report, std::nullopt);
  const QSize size(kReportWidth, reportHeight());
  renderShot(folder, QStringLiteral("report"), view, [size] { return size; });
}

// The Collect page of the report's folder in four moments, from made-up but steady
// figures: the files of each project are its links found on this machine.
void renderCollect(const QDir& folder, const Report& report) {
  // Declared ahead of the collector made with it, so that it is destroyed after this function's
  // hold on the collector is gone.
  Background background(1);
  // The report is const and shared with the other pictures, so the scan is dropped from a copy.
  Report bare = report;
  bare.scan.reset();  // nothing is planned: the pictures set every field themselves
  const auto c = Collector::make(background, bare, {});
  // A copy speed learnt before, so that the foot tells how long the copy takes.
  learnSpeed(*c->services().defaults, "Media", 95'000'000);
  // Taken from the full report, since the copy has just lost its scan.
  const Scan::Result& scan = *report.scan;
  // Counts links with a found file, not distinct files: two links of one project to the same file
  // add two. A project without such links gets 0 when it is looked up below.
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
    // A row's size is made up from its count: ten files give 10 * 48,200,000 + 2,400,000 =
    // 484,400,000 bytes.
    rows.push_back({.id = project,
                    .name = PathParts::of(project).name,
                    .place = collecting::placeOf(project, scan.root),
                    .files = count,
                    .bytes = count * kFileBytes + 2'400'000});
    // Every fourth project unticked, so that the heading counts.
    if (rows.size() % 4 == 0) {
      // The row was added before the test, so this catches the fourth one. It stays in the list
      // but is left out of the plan's sums: with five rows, four are counted.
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
  // A ticked project without found files still keeps the plan from being empty; only a scan
  // without projects makes it so.
  plan.empty = plan.copies == 0 && plan.projects.empty();
  // The pages are smaller than the report by fixed amounts: 1120 - 233 by 700 - 39 is 887 by 661
  // points.
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // The rows and the unticked set are shared by all four pictures, while state and plan are handed
  // over for each. The collector is filled before the view is built, so the view begins with the
  // right figures.
  const auto shot = [&](const QString& name, Collector::State state, Collector::Plan shown) {
    c->showForPictures(rows, std::move(shown), std::move(state), off);
    CollectView view(c, [](const std::vector<std::string>&) {});
    renderShot(folder, name, view, [size] { return size; });
  };
  shot(QStringLiteral("collect-1-ready"), Collector::Ready{}, plan);
  // Two fifths of the bytes after forty seconds. The start is counted back from now, so the
  // elapsed time comes out much the same whenever the pictures are made.
  shot(QStringLiteral("collect-2-copying"),
       Collector::Copying{.bytes = plan.bytes * 2 / 5, .name = "clip 0412.mov", .start = now() - 40}, plan);
  // A copy, so that the file left behind doesn't show up in the failed picture, which uses the
  // plain plan.
  Collector::Plan left = plan;
  left.left["/Volumes/Old Drive/Footage/gone 0712.mov"] = "It can't be found on this Mac.";
  // A scan without projects leaves no first row to name, and front() on an empty vector is
  // undefined, so a fixed name is used then.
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
  // Makes one entry whose link is the old path itself. An empty target is used for the files
  // listed as lost.
  const auto fix = [](const std::string& from, std::optional<std::string> to) {
    return Relink::Fix{.from = from, .link = Link(from, Link::Use::media, Link::Entry::file), .to = std::move(to)};
  };
  Relink::Group rule{
      .way = Relink::Way::rule, .from = "/Volumes/Shoot A/Footage", .to = "/media/ann/Archive/Shoot A/Footage"};
  for (const char* name : {"A001_C003.mov", "A001_C007.mov", "A002_C001.mov", "A002_C014.mov"}) {
    // Only the folder changes and the file name stays: "/Volumes/Shoot A/Footage/A001_C003.mov"
    // goes to "/media/ann/Archive/Shoot A/Footage/A001_C003.mov".
    rule.files.push_back(fix(rule.from + "/" + name, rule.to + "/" + name));
  }
  // Lies in the rule's old folder but is kept out of its files. The same name comes back as the
  // gap in the last Relink picture.
  rule.short_ = {rule.from + "/A003_C002.mov"};
  // Here the group's two paths are the file itself, where the other groups name folders.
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
  // Has to be set before the groups are copied into the plan on the next line; later changes to
  // these locals would not reach it.
  guess.on = false;
  plan->groups = {rule, picked, moved, guess};
  for (const char* path : {"/Volumes/Gone/Grade/shot 010.exr", "/Volumes/Gone/Grade/shot 020.exr",
                           "/Volumes/Gone/Grade/Old/shot 005.exr", "D:\\Renders\\titles.mov"}) {
    plan->lost.push_back(fix(path, std::nullopt));
  }
  // The files of the groups left on: four by the rule, one picked and two moved. The three guesses
  // are switched off and not counted.
  plan->files = 7;
  int n = 0;
  for (const auto& project : scan.projects) {
    if (n == 4) break;  // room above for the sections
    const auto parts = NameParts::of(PathParts::of(project).name);
    // The first four projects differ on purpose: they have 7, 5, 3 and 0 files, the third is off
    // and the fourth only follows. "Edit.prproj" gets the target "Edit_relinked.prproj" in the
    // same folder. A scan with fewer projects shows fewer of these cases.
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
  // Made once and shared, so the plan, writing and done pictures tell of the same projects.
  const auto plan = picturePlan(scan);
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // The plan's picture is tall enough for every section.
  const QSize tall(size.width(), std::max(size.height(), 1100));
  // The view asks for its content through a function, which holds its own copy with the report's
  // name filled in. The height goes by the end of the picture's name, so renaming "relink-2-plan"
  // would cut its list short.
  const auto shot = [&](const QString& name, relinkPage::Shown shown) {
    shown.name = report.name;
    RelinkView view([shown] { return shown; }, {});
    const QSize points = name.endsWith(QStringLiteral("plan")) ? tall : size;
    renderShot(folder, name, view, [points] { return points; });
  };
  shot(QStringLiteral("relink-1-looking"), {.state = relinkPage::Looking{48'210}});
  // The tick entry switches off the third project, the one the plan itself leaves off. The size is
  // tested first because a small scan can give fewer than three projects.
  shot(QStringLiteral("relink-2-plan"),
       {.state = relinkPage::Ready{},
        .plan = plan,
        .ticks = {{plan->projects.size() > 2 ? plan->projects[2].from : std::string(), false}},
        .more =
            Relink::Suggestion{.rule = {"/Volumes/Shoot A/Stills", "/media/ann/Archive/Shoot A/Stills"}, .files = 12},
        .estimate = QStringLiteral("under a minute")});
  // Raised to at least two below, so that the 1 shown beside it stays short of the total even when
  // the plan writes one project or none.
  const int total = static_cast<int>(plan->writes().size());
  const std::string writingName =
      plan->projects.empty() ? std::string("Edit.prproj") : PathParts::of(plan->projects.front().from).name;
  shot(QStringLiteral("relink-3-writing"),
       {.state = relinkPage::Writing{1, std::max(total, 2), writingName}, .plan = plan});
  // The records are built from the plan's own writes, so the outcome lists the projects that the
  // earlier pictures announced.
  Relink::Done done;
  for (const auto& project : plan->writes()) {
    Relink::Record made;
    made.from = project.from;
    made.to = project.to;
    made.bytes = project.bytes;
    done.made.push_back(std::move(made));
  }
  // Needs the records above: the gap names the first project made, or a fixed name when there is
  // none.
  done.gaps = {"A003_C002.mov, used by " +
               (done.made.empty() ? std::string("Edit_relinked.prproj") : PathParts::of(done.made.front().to).name)};
  done.failed[scan.root + "/Old cut.prproj"] = "It was saved while this was running. Nothing was changed.";
  shot(QStringLiteral("relink-4-done-problems"), {.state = done, .plan = plan});
}

// The Clean Up page of the report's folder in four moments, from made-up old projects.
void renderCleanUp(const QDir& folder, const Report& report) {
  const std::string root = report.scan->root;
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // Builds an old project and its relinked copy side by side from a path below the root:
  // "Edit/Assembly v2.prproj" gets the copy "Edit/Assembly v2_relinked.prproj".
  const auto item = [&root](const std::string& relative, std::int64_t bytes, bool on, bool can,
                            std::optional<std::string> why) {
    const auto parts = PathParts::of(relative);
    const auto name = NameParts::of(parts.name);
    // A bare file name has no folder part and belongs directly in the root.
    const std::string at = parts.folder.empty() ? root : joinPath(root, parts.folder);
    return CleanUp::Item{.from = joinPath(at, parts.name),
                         .copy = joinPath(at, name.base + "_relinked." + name.extension),
                         .bytes = bytes,
                         .on = on,
                         .why = std::move(why),
                         .can = can};
  };
  // Made from empty facts, then given its items by hand, so the list doesn't depend on the scan's
  // projects.
  auto plan = std::make_shared<CleanUp>(CleanUp::Facts{});
  // The order matters, as later pictures pick items by index. The first two are ticked, the third
  // could be ticked but isn't, and the fourth can't be, with its reason given.
  plan->items = {
      item("Edit.prproj", 48'300'000, true, true, std::nullopt),
      item("Edit/Assembly v2.prproj", 31'750'000, true, true, std::nullopt),
      item("Design/Poster.psd", 212'000'000, false, true, "Its copy hasn't been opened since it was made."),
      item("Comp/Titles.aep", 5'400'000, false, false, "\u201CReel.prproj\u201D in Other Jobs still uses it.")};
  const Date day = 86400;
  const auto entry = [&root](const std::string& relative, const std::string& to, Date date) {
    return CleanUp::Away{.from = joinPath(root, relative), .to = to, .date = date, .sum = {}};
  };
  // Newest first, and also picked by index below: 0 and 1 are the projects just moved, 3 is the
  // oldest, put away twelve days ago.
  const std::vector<CleanUp::Away> away = {
      entry("Edit.prproj", joinPath(root, "_Archive/Edit.prproj"), now()),
      entry("Edit/Assembly v2.prproj", joinPath(root, "Edit/_Archive/Assembly v2.prproj"), now()),
      entry("Old cut.prproj", "/home/ann/.local/share/Trash/files/Old cut.prproj", now() - 3 * day),
      entry("Design/Flyer.psd", "/media/ann/Archive/Old projects/Design/Flyer.psd", now() - 12 * day)};
  // The outcome's picture is tall enough for every put-away entry.
  const QSize tall(size.width(), std::max(size.height(), 900));
  // As on the Relink page, the end of the name picks the height: only "clean-3-put-away" gets the
  // tall one, at least 900 points.
  const auto shot = [&](const QString& name, cleanPage::Shown shown) {
    shown.root = root;
    CleanUpView view([shown] { return shown; }, {});
    const QSize points = name.endsWith(QStringLiteral("put-away")) ? tall : size;
    renderShot(folder, name, view, [points] { return points; });
  };
  shot(QStringLiteral("clean-1-old-projects"), {.state = Cleaner::Ready{}, .plan = plan, .unread = 2});
  shot(QStringLiteral("clean-2-moving"),
       {.state = Cleaner::Moving{.done = 1, .total = 2, .name = "Assembly v2.prproj"}, .plan = plan});
  // The outcome fits the pictures before it: the two ticked projects have been put away and the
  // poster failed.
  Cleaner::Last last;
  last.done.away = {away[1], away[0]};
  last.done.failed[joinPath(root, "Design/Poster.psd")] =
      "It was saved while it was being moved. It stayed where it was.";
  // What remains once the first two items are gone. It is a plan of its own, as the first one is
  // shared with the earlier pictures.
  auto after = std::make_shared<CleanUp>(CleanUp::Facts{});
  after->items = {plan->items[2], plan->items[3]};
  shot(QStringLiteral("clean-3-put-away"), {.state = Cleaner::Ready{}, .plan = after, .away = away, .last = last});
  // The problem names the folder that holds the root: for "/Jobs/Spring" that is "Jobs".
  shot(QStringLiteral("clean-4-search-first"),
       {.state = Cleaner::Ready{},
        .away = {away[3]},
        .problem = "\u201C" + PathParts::of(PathParts::of(root).folder).name +
                   "\u201D hasn't been searched yet. Projects there may use these originals."});
}

// The Check a move page of the report's folder before and after a check of a move that
// breaks links: the folder and a neighbour go to an archive drive; the projects that move
// lose the files their own links reach, and two projects elsewhere lose some of them too.
void renderMove(const QDir& folder, const Report& report) {
  Background background(1);
  const auto c = MoveCheck::make(background, report, {});
  const Scan::Result& scan = *report.scan;
  const std::string parent = PathParts::of(scan.root).folder;
  const std::string archive = "/Volumes/Archive/2024";
  // Both folders keep their names at the new place: a root "/Jobs/Spring" goes to
  // "/Volumes/Archive/2024/Spring", and "Shared Music" is taken from beside it in "/Jobs".
  const std::vector<MoveCheck::Step> steps = {
      {.id = "1", .from = scan.root, .to = joinPath(archive, PathParts::of(scan.root).name)},
      {.id = "2", .from = joinPath(parent, "Shared Music"), .to = joinPath(archive, "Shared Music")}};
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // The view is new for each picture, so the rows that should stand open are toggled after it is
  // built and before it is drawn.
  const auto shot = [&](const QString& name, MoveCheck::State state, const std::set<std::string>& open) {
    c->showForPictures(steps, std::move(state), std::nullopt);
    MoveView view(c, [] {});
    for (const auto& id : open) view.toggle(id);
    renderShot(folder, name, view, [size] { return size; });
  };
  shot(QStringLiteral("move-1-plan"), MoveCheck::Open{}, {});

  MoveCheck::Done done;
  std::vector<std::string> files;
  // A few of the links of each of the first three projects.
  const std::set<std::string> moving(
      scan.projects.begin(),
      scan.projects.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, scan.projects.size())));
  // Links seen so far for each moving project, to stop at four of each.
  std::map<std::string, int> taken;
  for (const auto& found : scan.links) {
    // The added slash keeps a neighbour apart: "/Jobs/Spring 2/a.mov" starts with "/Jobs/Spring"
    // but doesn't lie in it.
    if (!found.actual || !found.actual->starts_with(scan.root + "/")) continue;
    // Gathers each file once, in the order of the links and from all projects, not just the first
    // three. The projects elsewhere draw on this list below.
    if (std::find(files.begin(), files.end(), *found.actual) == files.end()) files.push_back(*found.actual);
    // The count goes up only for a moving project, since the test before it ends the condition
    // otherwise. At most 3 * 4 = 12 links are added here.
    if (moving.contains(found.project) && ++taken[found.project] <= 4) done.lost.links.push_back(found);
  }
  // Both take files from the front of the same list, so the two that the second project loses are
  // also lost by the first.
  const std::vector<std::pair<std::string, std::size_t>> elsewhere = {
      {"/home/ann/Projects/Promo Spring/Promo.prproj", 3}, {"/home/ann/Projects/Promo Spring/Teaser.aep", 2}};
  for (const auto& [project, count] : elsewhere) {
    // Bounded by the files gathered, so a scan with few or no found files gives fewer links
    // instead of reading past the end.
    for (std::size_t n = 0; n < std::min(count, files.size()); ++n) {
      done.lost.links.push_back(Scan::Found{.project = project,
                                            .link = Link(files[n], Link::Use::media, Link::Entry::file),
                                            .standing = Standing::elsewhere,
                                            .actual = files[n]});
    }
  }
  // More projects than the scan holds, as if others outside the folder had been checked too: 6 in
  // the scan give 20.
  done.lost.projects = static_cast<std::int64_t>(scan.projects.size()) + 14;
  done.lost.unread = 1;
  done.known = Others::Known{.folders = {"/home/ann/Projects"}, .searched = now() - 2 * 86'400, .links = {}};
  // The users and the files are both worked out from the lost links, so the list has to be
  // complete by now.
  done.users = Report::users(done.lost.links, scan.root);
  done.files = moving::distinctFiles(done.lost.links);
  // The first row open, to show the files it loses.
  std::set<std::string> open;
  // The id is copied here, before the result is moved into the last picture. Without users no row
  // is opened.
  if (!done.users.empty()) open.insert(done.users.front().id);
  shot(QStringLiteral("move-2-breaks"), std::move(done), open);
}

// The History page of the report's folder over made-up checks of the last days, the one
// with changes in the middle open.
void renderHistory(const QDir& folder, const Report& report) {
  const Date today = now();
  constexpr double kDay = 86'400;
  // This page can do without a scan, so it alone tests for one and otherwise uses a fixed root.
  const std::string root = report.scan ? report.scan->root : std::string("/Jobs/Spring");
  const auto check = [](Date at, std::int64_t files, std::int64_t missing, std::vector<std::string> fresh,
                        std::vector<std::string> gone) {
    return History::Check{.at = at, .files = files, .missing = missing, .new_ = fresh, .gone = gone};
  };
  // Newest first, with missing counts that follow from the changes: 6 five days ago, then 3 new
  // and 1 gone make 8, then 3 gone make 5, then 1 new makes 6. A changed list of files needs its
  // count, and those of the newer checks, changed too.
  const historyPage::Checks past = {
      check(today - 600, 1'284, 6, {"/Volumes/Shoot B/Footage/B004_C011.mov"}, {}),
      check(
          today - 3 * 3'600, 1'284, 5, {},
          {"/Volumes/Shoot A/Footage/A001_C003.mov", "/Volumes/Shoot A/Footage/A001_C007.mov",
           "/Volumes/Archive 2024/Projects/Spring campaign/Graphics/Lower thirds/Title card final v3 (approved).psd"}),
      check(today - 2 * kDay, 1'262, 8,
            {"/Volumes/Shoot A/Footage/A001_C003.mov", "/Volumes/Shoot A/Footage/A001_C007.mov",
             "/Users/ann/Desktop/Logo final.png"},
            {root + "/Audio/Theme.wav"}),
      check(today - 5 * kDay, 1'240, 6, {}, {}),
      check(today - 9 * kDay, 1'198, 6, {}, {}),
  };
  HistoryView view(report.name, past);
  // The check with the most changes shows its files.
  if (auto* row = view.findChildren<QWidget*>(QStringLiteral("checkRow")).value(2)) {
    // Index 2 is the check of two days ago, with three new files and one gone. value() gives null
    // when there are fewer rows, and the page is then drawn with all of them closed. The click
    // comes before renderShot, which lays out the opened row.
    if (auto* button = row->findChild<QAbstractButton*>()) button->click();
  }
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  renderShot(folder, QStringLiteral("history"), view, [size] { return size; });
}

// Someone signed in to Dropbox, for the picture of the Settings page.
class PictureDropbox final : public DropboxAccount {
 public:
  // A fixed name, so the signed-in row can be drawn without an account or a connection.
  std::optional<std::string> who() const override { return "Ann Example"; }
  void open(std::stop_token /*stop*/) override {}
  void disconnect() override {}
};

// The Settings page with every row: the Claude application installed and Dropbox signed
// in. Its login item lies in a folder of its own, never the session's.
void renderSettings(const QDir& folder) {
  Background background(1);
  // Removed with its contents when the function ends. It is declared before the view, so it
  // outlasts it.
  const QTemporaryDir autostart;
  // Held in memory and shared by the two night settings below, so the view reads back what it
  // stores and no settings file is touched.
  const auto defaults = std::make_shared<MemoryDefaults>();
  SettingsView view(background, {.login = LoginItem(autostart.path().toStdString(), "/opt/Vantrel/vantrel"),
                                 .night = [defaults] { return readNightHours(*defaults); },
                                 .setNight = [defaults](bool night) { storeNight(*defaults, night); },
                                 .dropbox = std::make_shared<PictureDropbox>(),
                                 .claudeFound = [] { return true; },
                                 .addToClaude = [] {}});
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  renderShot(folder, QStringLiteral("settings"), view, [size] { return size; });
  // Work that was handed to the background has to end while the view and the temporary folder
  // still exist.
  background.waitForDone();
}

// Asks nothing: the pictures never press a button.
class NoDialogs : public Dialogs {
 public:
  // The empty answer means that no folder was chosen.
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// The Other folders page with no folder, while a search runs and with its folders, from
// made-up folders.
void renderOthers(const QDir& folder) {
  // The loop below handles events until the store has been read, so that the loading is over
  // before the pictures set their own fields. It sleeps between events instead of spinning.
  Background background(1);
  // A store that is never there: the pictures set every field themselves.
  OtherFolders o(background, QDir::temp().filePath(QStringLiteral("vantrel-shots-none/others.json")).toStdString(),
                 {.defaults = std::make_shared<MemoryDefaults>()});
  while (!o.loaded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  NoDialogs dialogs;
  const std::vector<std::string> ideas = {"/home/ann/Clients/Northwind", "/home/ann/Work/Spring Archive"};
  const Date today = now();
  OtherFolders::Snapshot listed;
  listed.rows = {
      {.id = "/home/ann/Clients/Acme", .projects = 412, .searched = today - 3600, .there = true},
      {.id = "/home/ann/Clients/Bright Studio", .projects = 87, .searched = today - 86400, .there = true},
      {.id = "/media/ann/Archive 2019/Jobs", .projects = 705, .searched = today - 3 * 86400, .there = false}};
  // The same time as the row searched longest ago, three days back.
  listed.searched = today - 3 * 86400;
  listed.unread = 3;
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // One object serves all three pictures. Each call replaces both the folders and the running
  // search, so the search of the second picture is gone in the third.
  const auto shot = [&](const QString& name, const OtherFolders::Snapshot& shown, std::optional<OtherFolders::Now> at) {
    o.showForPictures(shown, std::move(at));
    OthersView view(o, ideas, dialogs);
    renderShot(folder, name, view, [size] { return size; });
  };
  shot(QStringLiteral("others-1-empty"), {}, std::nullopt);
  shot(QStringLiteral("others-2-searching"), listed, OtherFolders::Now{"Spring promo v3.prproj", 1204});
  shot(QStringLiteral("others-3-folders"), listed, std::nullopt);
}

// The panel's problem form over the report, with a note and names on, and the
// problem-report window after a crash, both from steady made-up facts.
void renderProblem(const QDir& folder, const SharedReport& report) {
  // This function takes the shared pointer and not a plain reference, because the checker is
  // handed the report in that form.
  Background background(1);
  NoDialogs dialogs;
  // Gives the checker a folder of its own, so the user's stored checks are neither read nor
  // changed. Declared before the checker, it is removed after it.
  const QTemporaryDir data;
  Checker checker(background, dialogs, data.path().toStdString());
  while (!checker.recentRead()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Set only after the loop above has seen the recent checks read, so that the reading is over
  // when the report is put up.
  checker.setShown(report);
  // Fixed facts, so the form doesn't show the version, system or home folder of the machine that
  // draws it. Each drive is answered to be local.
  const DiagnosticFacts facts{.version = "1.4.2",
                              .system = "Linux 6.1.0, Intel chip",
                              .home = "/home/ann",
                              .localDrive = [](const DrivePath&) -> std::optional<bool> { return true; }};
  ProblemView form(checker, nullptr, facts);
  // Found by its object name, which has to match the one set in the form: findChild gives null for
  // an unknown name, and the pointer is used at once.
  form.findChild<QPlainTextEdit*>(QStringLiteral("problemNote"))
      ->setPlainText(QStringLiteral("Relink froze at the last project."));
  renderShot(folder, QStringLiteral("problem-form"), form, [&form] { return form.sizeHint(); });

  ProblemReportWindow window(
      [] {
        ProblemReport::Facts made;
        made.processName = "vantrel";
        // An empty JSON object, not null, so that there is a crash to report, though one without
        // details.
        made.crash = [] { return nlohmann::json::object(); };
        return made;
      },
      nullptr);
  // Comes before the note is filled in and before renderShot: it puts the window into its state
  // after a crash, which a plain show() would not ask for.
  window.present(true);
  window.findChild<QPlainTextEdit*>(QStringLiteral("reportText"))
      ->setPlainText(QStringLiteral("It closed while I was relinking a folder on the Archive drive."));
  // The window keeps the size it already has, so the resizing in renderShot changes nothing.
  renderShot(folder, QStringLiteral("problem-window"), window, [&window] { return window.size(); });

  // The question at the launch after a crash.
  const CrashPrompt prompt = crashPrompt(QStringLiteral("Vantrel"));
  // The message box is shown by renderShot with show(), which returns at once; exec() would wait
  // here for an answer.
  renderShot(folder, QStringLiteral("crash-prompt"), *prompt.box, [&prompt] { return prompt.box->sizeHint(); });
  // The checker, its folder and the dialogs are still there at this point, so work that uses them
  // can finish first.
  background.waitForDone();
}

// The online-only files page of the report's folder in four moments, over made-up items
// beside the folder's own projects.
void renderOnline(const QDir& folder, const Report& report) {
  Background background(1);
  Report bare = report;
  bare.scan.reset();  // nothing is looked up: the pictures set every field themselves
  const auto c = makeOperation<Fetcher>(background, bare, [](const std::string&) {});
  DropboxSignIn box(background, std::string(), {});
  // Refers into the full report, as the copy no longer has a scan.
  const std::string& root = report.scan->root;
  using Online::Way;
  const std::vector<Online::Item> projects = {{root + "/Edit/Main cut.prproj", 84'200'000, Way::sync},
                                              {root + "/Grade/Grade v3.aep", 12'600'000, Way::sync}};
  const std::vector<Online::Item> files = {
      {"/home/ann/Dropbox/Shoot A/A003_C002.mov", 2'412'000'000, Way::dropbox},
      {"/home/ann/Dropbox/Shoot A/A003_C004.mov", 1'870'500'000, Way::dropbox},
      {"/home/ann/Library/CloudStorage/GoogleDrive-ann/Music/Score.wav", 96'300'000, Way::sync}};
  // No size is given, as for a file whose size isn't known.
  const std::vector<Online::Item> byHand = {{"/home/ann/Shared/Stills/Poster.psd", std::nullopt, Way::hand}};
  // The ticked items by id: both projects and the first file, so the picture shows ticked and
  // unticked files together.
  std::set<std::string> on;
  for (const auto& item : projects) on.insert(item.id);
  on.insert(files.front().id);
  const QSize size(kReportWidth - 233, reportHeight() - 39);
  // Draws the fetcher and the sign-in as they stand, so both have to be set up before each call.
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
  // The signed-out list is a changed copy, as the first two pictures use the original. Both
  // Dropbox files turn into files to get by hand without a size, the synced one stays and one more
  // is added: four in all.
  std::vector<Online::Item> signedOut = files;
  for (auto& item : signedOut) {
    if (item.way == Way::dropbox) item = {item.id, std::nullopt, Way::hand};
  }
  signedOut.insert(signedOut.end(), byHand.begin(), byHand.end());
  // No account name here means signed out. It is set again before the last picture, which would
  // otherwise be drawn signed out too.
  box.showForPictures("", std::nullopt, std::nullopt);
  c->showForPictures(ready, projects, signedOut, on, std::nullopt, std::nullopt);
  shot(QStringLiteral("online-3-signed-out"));
  box.showForPictures("", "ann@example.com", std::nullopt);
  // Three items came down and one failed. The failure is keyed by the file's id, and that file is
  // the only one still listed, so its message has a row to belong to.
  c->showForPictures(
      ready, {}, {files[2]}, {},
      Fetcher::Last{.got = 3,
                    .failed = {{files[2].id, "Score.wav didn't download. Check that its sync app is running."}}},
      std::nullopt);
  shot(QStringLiteral("online-4-done"));
}

// The menu-bar icon drawn black on white, scaled up to fill the whole image.
void renderGlyph(const QDir& folder) {
  QImage image(QSize(kGlyphSide, kGlyphSide), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // The painter lives in a block of its own, so that it has finished with the image before the
    // image is saved.
    QPainter painter(&image);
    // Converted to double before dividing, so that sides that don't divide evenly still fill the
    // image. Here the scale is 8.
    painter.scale(double(kGlyphSide) / kIconSide, double(kGlyphSide) / kIconSide);
    drawStatusIcon(painter);
  }
  image.save(folder.filePath(QStringLiteral("glyph.png")), "PNG");
}

}  // namespace

// Returns 2 when the arguments are too few or the scan can't be read, and 0 once the pictures have
// been gone through. A PNG that couldn't be written doesn't change the result.
int runShots(int argc, char** argv) {
  int at = 0;
  while (at < argc && std::strcmp(argv[at], "--shots") != 0) ++at;
  // Also catches a missing "--shots", as the search then ends at argc. The folder and the fonts
  // are required here; a missing scan gets its own message further down.
  if (at + 2 >= argc) {
    std::cout << "usage: --shots <folder> <fonts> <scan.json>" << std::endl;
    return 2;
  }

  // Screenshots never need a display, whatever this session has.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt is told of the program name alone, so it doesn't try to read the arguments after it.
  // QApplication keeps a reference to this count, so it has to be a variable that outlives the
  // application object.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // The folder isn't created here, so it has to exist already; otherwise the writes fail silently.
  const QDir output(QString::fromLocal8Bit(argv[at + 1]));
  // Done before the first view is built, so that text is measured and drawn with these fonts.
  registerFonts(QString::fromLocal8Bit(argv[at + 2]));

  const auto scan = at + 3 < argc ? readScan(QString::fromLocal8Bit(argv[at + 3])) : std::nullopt;
  if (!scan) {
    std::cout << "no scan to draw" << std::endl;
    return 2;
  }
  // Shared and const: the panel and the problem form take the pointer, the other pages a reference
  // to the same report.
  const auto shared = std::make_shared<const Report>(*scan);
  const Report& report = *shared;
  // Switched off before the first view, so that no picture catches an animation halfway.
  setMotion(Motion::off);

  // The panel wants a function for a report being opened; in a picture there is nothing to do.
  const auto nothing = [](const SharedReport&) {};
  renderPanel(output, QStringLiteral("panel-1-drop"), {PanelState{}, {shared}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-2-checking"),
              {PanelState{PanelState::Checking{report.name, "Open.aep", 5, 14}}, {}, nothing, {}});
  renderPanel(output, QStringLiteral("panel-3-result"), {PanelState{PanelState::Done{shared}}, {}, nothing, {}});
  renderReport(output, report);
  renderCollect(output, report);
  renderRelink(output, report);
  renderCleanUp(output, report);
  renderMove(output, report);
  renderHistory(output, report);
  renderSettings(output);
  renderOthers(output);
  renderOnline(output, report);
  renderProblem(output, shared);
  renderGlyph(output);
  return 0;
}

}  // namespace vantrel
