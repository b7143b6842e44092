#include "app/state/Checker.h"

#include <sys/stat.h>

#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/state/HistoryStore.h"
#include "app/state/RecentStore.h"
#include "app/state/Support.h"
#include "app/state/Upkeep.h"
#include "core/check/Others.h"
#include "core/files/ReadError.h"
#include "core/platform/FileError.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

// The folder to check for what was given: a symbolic link (which stands in for a Finder
// alias) is followed, and a file gives the folder it lies in. A path where nothing is
// stays as given; the scan tells the user what it found.
std::string folderOf(const std::string& given) {
  std::string path = given;
  struct stat status {};
  if (const auto spelled = Lookup::spelling(given, Follow::none, &status); spelled && S_ISLNK(status.st_mode)) {
    std::error_code error;
    const auto target = std::filesystem::canonical(*spelled, error);
    if (!error) path = target.string();
  }
  if (Lookup::stat(path, status) && !S_ISDIR(status.st_mode)) return PathParts::of(path).folder;
  return path;
}

}  // namespace

Checker::Checker(Background& background, Dialogs& dialogs, std::string data, QObject* parent)
    : QObject(parent), background_(background), dialogs_(dialogs), data_(std::move(data)) {
  folders_.changed = [self = QPointer<Checker>(this)] {
    if (self) self->refreshKnown();
  };
  auto stored = RecentStore::load(store("recent.json"));
  recentFound_ = stored.found;
  if (stored.found != stores::Found::read) return;
  recent_ = std::move(stored.reports);
  recountOld();
}

Checker::Checker(Background& background, Dialogs& dialogs, QObject* parent)
    : Checker(background, dialogs, support().data, parent) {}

Checker::~Checker() {
  for (auto* job : {&job_, &recount_, &refresh_}) {
    if (*job) (*job)->cancel();
  }
}

std::string Checker::store(const char* name) const { return joinPath(data_, name); }

void Checker::setState(PanelState state) {
  state_ = std::move(state);
  emit stateChanged(state_);
}

void Checker::setRecent(Recent recent) {
  recent_ = std::move(recent);
  emit recentChanged(recent_);
}

void Checker::setShown(std::optional<Report> report) {
  shown_ = std::move(report);
  emit shownChanged(shown_);
}

void Checker::setReporting(bool reporting) {
  if (reporting_ == reporting) return;
  reporting_ = reporting;
  emit reportingChanged(reporting_);
}

void Checker::setPage(Page page) {
  // Also when unchanged: setting the page is how a page asks the window to show it.
  page_ = page;
  emit pageChanged(page_);
}

void Checker::setOld(Old old) {
  if (old == old_) return;
  old_ = std::move(old);
  emit oldChanged(old_);
}

// --- Checking

void Checker::check(const std::string& path) {
  const std::string folder = folderOf(path);
  if (job_) job_->cancel();
  const std::int64_t number = ++checks_;
  setState({PanelState::Checking{.name = Report::title(folder)}});
  progress(0.0);

  // Taken now, on the main thread: the job touches nothing of the Checker but through
  // its steps back.
  const std::string others = store("others.json");
  job_ = background_.start(Priority::user, this, [this, folder, others, number](const Task& task) {
    const Scan::Progress forward = [this, &task, number](const std::string& name, std::int64_t done, std::int64_t of) {
      task.onMain([this, number, name, done, of] { advance(number, name, done, of); });
    };
    Scan::Result result = Scan(folder).run(forward, task.cancel());
    if (task.cancelled()) return;
    result.others = Others::from(others).known(result.root);
    if (task.cancelled()) return;
    task.onMain([this, report = Report(result), token = task.cancel()] {
      // A check stopped or replaced after its report was made shows nothing.
      if (!token.stop_requested()) finish(report);
    });
  });
}

void Checker::advance(std::int64_t number, const std::string& name, std::int64_t done, std::int64_t of) {
  // Only the newest check moves the panel: a replaced check of a folder with the same
  // title must not, nor one that was stopped or has finished.
  const auto* checking = state_.checking();
  if (number != checks_ || checking == nullptr || !job_ || job_->cancelled()) return;
  setState({PanelState::Checking{.name = checking->name, .now = name, .done = done, .of = of}});
  progress(static_cast<double>(done) / static_cast<double>(std::max<std::int64_t>(of, 1)));
}

void Checker::finish(const Report& report) {
  setState({PanelState::Done{report}});
  progress(std::nullopt);
  if (Lookup::exists(report.root)) {
    Recent recent = recent_;
    std::erase_if(recent, [&](const Report& old) { return old.root == report.root; });
    recent.insert(recent.begin(), report);
    if (recent.size() > kRecent) recent.erase(recent.begin() + kRecent, recent.end());
    setRecent(std::move(recent));
    save();
    recordHistory(report, data_);
  }
  if (shown_ && shown_->root == report.root) setShown(report);
}

void Checker::stop() {
  if (job_) job_->cancel();
  setState({});
  progress(std::nullopt);
}

void Checker::choose() {
  if (const auto folder = dialogs_.chooseFolder("Check", "")) check(*folder);
}

void Checker::save() {
  recountOld();
  try {
    SafeFiles::makeFolders(data_, 0755);
    RecentStore::write(store("recent.json"), recent_, recentFound_);
    recentFound_ = stores::Found::read;
  } catch (const FileError&) {
    // The list in memory stays; the next save tries again.
  } catch (const ReadError&) {
    // recent.json was there but could not be read: it is not written over.
  }
}

// --- Upkeep

void Checker::renew(Scan::Result scan, Date date) {
  // Taken by value: a caller may hand in the scan of a report that this replaces.
  const auto same = std::find_if(recent_.begin(), recent_.end(), [&](const Report& r) { return r.root == scan.root; });
  if (same != recent_.end()) recordHistory(Upkeep::renewed(*same, scan, date), data_);
  Recent recent;
  recent.reserve(recent_.size());
  for (const auto& report : recent_) recent.push_back(Upkeep::renewed(report, scan, date));
  setRecent(std::move(recent));
  if (shown_) setShown(Upkeep::renewed(*shown_, scan, date));
  save();
  if (const auto* done = state_.done()) setState({PanelState::Done{Upkeep::renewed(*done, scan, date)}});
}

void Checker::recountOld() {
  std::vector<std::string> roots;
  for (const auto& report : recent_) roots.push_back(report.root);
  const std::string relinked = store("relinked.json");
  if (recount_) recount_->cancel();
  const std::int64_t number = ++recounts_;
  recount_ = background_.start(Priority::utility, this, [this, roots, relinked, number](const Task& task) {
    auto counts = Upkeep::oldCounts(roots, relinked, task.cancel());
    if (task.cancelled()) return;
    task.onMain([this, counts = std::move(counts), number]() mutable {
      if (number == recounts_) setOld(std::move(counts));
    });
  });
}

void Checker::refreshKnown() {
  std::vector<std::string> roots;
  for (const auto& report : recent_) roots.push_back(report.root);
  const std::string others = store("others.json");
  if (refresh_) refresh_->cancel();
  const std::int64_t number = ++refreshes_;
  refresh_ = background_.start(Priority::utility, this, [this, roots, others, number](const Task& task) {
    const Others index = Others::from(others);
    for (const auto& root : roots) {
      if (task.cancelled()) return;
      task.onMain([this, root, known = index.known(root), number] {
        if (number == refreshes_) applyKnown(root, known);
      });
    }
  });
}

void Checker::applyKnown(const std::string& root, const std::optional<Others::Known>& known) {
  Recent recent;
  recent.reserve(recent_.size());
  for (const auto& report : recent_) recent.push_back(report.root == root ? Upkeep::withKnown(report, known) : report);
  setRecent(std::move(recent));
  if (shown_ && shown_->root == root) setShown(Upkeep::withKnown(*shown_, known));
  save();
  if (const auto* done = state_.done(); done != nullptr && done->root == root) {
    setState({PanelState::Done{Upkeep::withKnown(*done, known)}});
  }
}

}  // namespace vantrel
