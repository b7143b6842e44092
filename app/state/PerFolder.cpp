// The Checker's per-folder controllers and the folders it proposes.
#include <sys/stat.h>

#include <QPointer>
#include <algorithm>

#include "app/state/Checker.h"
#include "app/state/Support.h"
#include "core/platform/Drives.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

using Kind = Controllers::Kind;

// The kept controller of `kind` when it is busy or works from a scan no older than the
// report's.
template <typename T>
std::shared_ptr<T> reusable(const Controllers& controllers, Kind kind, const Report& report) {
  // The cast gives null when nothing is kept for this root. A busy controller is reused even if
  // its scan is older, so that work under way isn't replaced by a second controller. With a kept
  // scan of date 100, a report of 100 reuses it and one of 101 gets a new controller.
  auto kept = std::dynamic_pointer_cast<T>(controllers.find(kind, report.root));
  if (kept && (kept->busy() || kept->checked() >= report.checked)) return kept;
  return nullptr;
}

// Counts the leading slash as one part, so "/home/user/work" has 4. Repeated and trailing slashes
// add nothing.
std::size_t components(const std::string& path) {
  std::size_t count = path.starts_with('/') ? 1 : 0;
  bool inside = false;
  for (const char c : path) {
    if (c != '/' && !inside) ++count;
    inside = c != '/';
  }
  return count;
}

}  // namespace

std::shared_ptr<Collector> Checker::collector(const Report& report) {
  if (auto kept = reusable<Collector>(controllers_, Kind::collect, report)) return kept;
  // Opened at the first need by either this method or relinker(), and then shared by both.
  if (!defaults) defaults = settingsFile(support().settings);
  auto made = Collector::make(
      background_, report,
      Collector::Services{.dialogs = &dialogs_, .defaults = defaults, .awake = awake, .clock = clock});
  controllers_.keep(Kind::collect, report.root, made);
  return made;
}

std::shared_ptr<MoveCheck> Checker::mover(const Report& report) {
  if (auto kept = reusable<MoveCheck>(controllers_, Kind::move, report)) return kept;
  auto made = MoveCheck::make(background_, report, MoveCheck::Services{.dialogs = &dialogs_, .clock = clock, .data = data_, .others = others_});
  controllers_.keep(Kind::move, report.root, made);
  return made;
}

std::shared_ptr<Relinker> Checker::relinker(const Report& report) {
  if (auto kept = reusable<Relinker>(controllers_, Kind::relink, report)) return kept;
  if (!defaults) defaults = settingsFile(support().settings);
  auto made = Relinker::make(
      background_, report,
      [self = QPointer<Checker>(this)](Scan::Result scan, Date date) {
        // The controller can call back after the Checker is gone; the QPointer is null by then and
        // the scan is dropped.
        if (self) self->renew(std::move(scan), date);
      },
      Relinker::Services{.dialogs = &dialogs_, .defaults = defaults, .awake = awake, .clock = clock, .data = data_});
  controllers_.keep(Kind::relink, report.root, made);
  return made;
}

std::shared_ptr<Cleaner> Checker::cleaner(const Report& report) {
  // Unlike mover(), this takes the kept controller whatever its scan's date, so `report` matters
  // only when none is kept for its root.
  if (auto kept = std::dynamic_pointer_cast<Cleaner>(controllers_.find(Kind::clean, report.root))) return kept;
  auto made = makeOperation<Cleaner>(
      background_, report,
      [self = QPointer<Checker>(this)](Scan::Result scan, Date date) {
        if (self) self->renew(std::move(scan), date);
      },
      Cleaner::Services{.dialogs = &dialogs_, .awake = awake, .clock = clock, .data = data_, .others = others_});
  controllers_.keep(Kind::clean, report.root, made);
  return made;
}

std::shared_ptr<Fetcher> Checker::fetcher(const Report& report) {
  if (auto kept = std::dynamic_pointer_cast<Fetcher>(controllers_.find(Kind::fetch, report.root))) return kept;
  auto made = makeOperation<Fetcher>(
      background_, report,
      [self = QPointer<Checker>(this)](const std::string& root) {
        // Gives no scan back, as the cleaner does, but has the Checker check the root again.
        if (self) self->check(root);
      },
      Fetcher::Services{.awake = awake});
  controllers_.keep(Kind::fetch, report.root, made);
  return made;
}

std::vector<std::string> Checker::ideas() const {
  std::vector<std::string> roots;
  for (const auto& report : recent_) roots.push_back(report->root);
  return ideasFrom(roots);
}

// Proposes the parent of each root, in the order of `roots`, so the most shallow folders have to
// be sorted out first.
std::vector<std::string> ideasFrom(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  for (const auto& root : roots) {
    const std::string parent = PathParts::of(root).folder;
    // "/home/user" has 3 parts and is passed over; "/home/user/work" has 4 and can be proposed.
    if (components(parent) < 4) continue;
    // A mounted drive's top folder (/media/<user>/<name> …) is as shallow as /Volumes/<name>.
    if (const auto drive = Drives::split(parent); drive && drive->rest.empty()) continue;
    // Two roots side by side share a parent, which keeps the place of the first.
    if (std::find(out.begin(), out.end(), parent) != out.end()) continue;
    struct stat status {};
    // The disk is asked last, only about parents that passed the other tests.
    if (!Lookup::stat(parent, status)) continue;
    out.push_back(parent);
  }
  return out;
}

}  // namespace vantrel
