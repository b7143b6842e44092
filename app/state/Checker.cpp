#include "app/state/Checker.h"

#include <sys/stat.h>

#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/state/RecentStore.h"
#include "app/state/Support.h"
#include "app/state/Upkeep.h"
#include "core/check/Others.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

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
    : QObject(parent),
      background_(background),
      dialogs_(dialogs),
      data_(std::move(data)),
      writer_(background, data_),
      others_(std::make_shared<OthersKeeper>(store("others.json"))),
      folders_(background, store("others.json"),
               OtherFolders::Services{.defaults = defaults,
                                      .others = others_,
                                      .awake = [this] { return awake; },
                                      .clock = [this] { return clock(); }}),
      dropbox_(background, data_, DropboxSignIn::Services{}) {
  folders_.changed = [self = QPointer<Checker>(this)] {
    if (self) self->refreshKnown();
  };
  // Four large reports take seconds to read: the windows do not wait for them.
  background_.start(Priority::user, this, [this, file = store("recent.json")](const Task& task) {
    auto stored = RecentStore::load(file);
    auto reports = std::make_shared<Recent>();
    for (auto& report : stored.reports) reports->push_back(std::make_shared<const Report>(std::move(report)));
    task.onMain([this, reports, found = stored.found] { arrived(std::move(*reports), found); });
  });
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

void Checker::setShown(SharedReport report) {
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
  job_ = background_.start(Priority::user, this, [this, folder, others = others_, number](const Task& task) {
    const Scan::Progress forward = [this, &task, number](const std::string& name, std::int64_t done, std::int64_t of) {
      task.onMain([this, number, name, done, of] { advance(number, name, done, of); });
    };
    Scan::Result result = Scan(folder).run(forward, task.cancel());
    if (task.cancelled()) return;
    task.onMain([this, number] { reporting(number); });
    result.others = others->from()->known(result.root);
    if (task.cancelled()) return;
    const auto report = std::make_shared<const Report>(std::move(result));
    const bool kept = Lookup::exists(report->root);
    task.onMain([this, report, kept, token = task.cancel()] {
      // A check stopped or replaced after its report was made shows nothing.
      if (!token.stop_requested()) finish(report, kept);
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

void Checker::reporting(std::int64_t number) {
  const auto* checking = state_.checking();
  if (number != checks_ || checking == nullptr || !job_ || job_->cancelled()) return;
  PanelState::Checking next = *checking;
  next.done = next.of;
  next.reporting = true;
  setState({std::move(next)});
  progress(1.0);
}

void Checker::finish(const SharedReport& report, bool kept) {
  setState({PanelState::Done{report}});
  progress(std::nullopt);
  if (kept) {
    Recent recent = recent_;
    std::erase_if(recent, [&](const SharedReport& old) { return old->root == report->root; });
    recent.insert(recent.begin(), report);
    if (recent.size() > kRecent) recent.erase(recent.begin() + kRecent, recent.end());
    setRecent(std::move(recent));
    save();
    writer_.recordHistory(report);
  }
  if (shown_ && shown_->root == report->root) setShown(report);
}

void Checker::arrived(Recent stored, stores::Found found) {
  recentRead_ = true;
  writer_.setFound(found);
  // Checks finished meanwhile are newer than anything stored.
  Recent recent = recent_;
  for (auto& report : stored) {
    if (recent.size() >= kRecent) break;
    const bool newer =
        std::any_of(recent.begin(), recent.end(), [&](const SharedReport& made) { return made->root == report->root; });
    if (!newer) recent.push_back(std::move(report));
  }
  setRecent(std::move(recent));
  if (saveWhenRead_) {
    saveWhenRead_ = false;
    save();
  } else if (found == stores::Found::read) {
    recountOld();
  }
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
  if (!recentRead_) {
    saveWhenRead_ = true;
    return;
  }
  writer_.writeRecent(recent_);
}

// --- Upkeep

void Checker::renew(Scan::Result scan, Date date) {
  // The report the scan renews, whose other-folders summary it keeps: the recent one of
  // its folder, else the shown one, else the panel's.
  const std::string root = scan.root;
  const auto same =
      std::find_if(recent_.begin(), recent_.end(), [&](const SharedReport& report) { return report->root == root; });
  SharedReport base;
  if (same != recent_.end()) {
    base = *same;
  } else if (shown_ && shown_->root == root) {
    base = shown_;
  } else if (state_.shared() && state_.shared()->root == root) {
    base = state_.shared();
  }
  if (!base) {
    save();
    return;
  }
  // The folder's reports as they are now: those still in place when the renewed report is
  // made are replaced, while a check finished meanwhile stays.
  std::vector<SharedReport> was;
  if (same != recent_.end()) was.push_back(*same);
  if (shown_ && shown_->root == root) was.push_back(shown_);
  if (state_.shared() && state_.shared()->root == root) was.push_back(state_.shared());
  const bool record = same != recent_.end();
  const std::int64_t number = ++renewals_;
  renewing_[root] = number;
  // A large report takes long to make: never on the main thread.
  background_.start(Priority::user, this,
                    [this, base, scan = std::make_shared<Scan::Result>(std::move(scan)), date, was = std::move(was),
                     record, number](const Task& task) {
                      auto renewed = std::make_shared<const Report>(Upkeep::renewed(*base, std::move(*scan), date));
                      task.onMain([this, renewed, was, record, number] { applyRenewal(renewed, was, record, number); });
                    });
}

void Checker::applyRenewal(const SharedReport& renewed, const std::vector<SharedReport>& was, bool record,
                           std::int64_t number) {
  if (record) writer_.recordHistory(renewed);
  // A later renewal of the folder is on its way: that one is shown.
  const auto newest = renewing_.find(renewed->root);
  if (newest == renewing_.end() || newest->second != number) return;
  renewing_.erase(newest);
  const auto held = [&](const SharedReport& report) {
    return report && std::find(was.begin(), was.end(), report) != was.end();
  };
  Recent recent = recent_;
  for (auto& report : recent) {
    if (held(report)) report = renewed;
  }
  setRecent(std::move(recent));
  if (held(shown_)) setShown(renewed);
  if (held(state_.shared())) setState({PanelState::Done{renewed}});
  save();
}

void Checker::recountOld() {
  std::vector<std::string> roots;
  for (const auto& report : recent_) roots.push_back(report->root);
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
  Recent reports = recent_;
  // The report window and the panel may show an earlier report of a recent folder than
  // the recent one: it learns of the change too, from its own scan.
  for (const SharedReport& also : {shown_, state_.shared()}) {
    if (!also || !also->scan) continue;
    const auto ofFolder = [&also](const SharedReport& report) { return report->root == also->root; };
    const auto sameScan = [&also](const SharedReport& report) { return report->scan == also->scan; };
    if (std::any_of(recent_.begin(), recent_.end(), ofFolder) &&
        std::none_of(reports.begin(), reports.end(), sameScan)) {
      reports.push_back(also);
    }
  }
  if (refresh_) refresh_->cancel();
  const std::int64_t number = ++refreshes_;
  refresh_ = background_.start(Priority::utility, this, [this, reports, others = others_, number](const Task& task) {
    const std::shared_ptr<const Others> index = others->from();
    for (const auto& report : reports) {
      if (task.cancelled()) return;
      if (!report->scan) continue;
      // Rebuilt here: a large report takes long to make.
      const auto renewed = std::make_shared<const Report>(Upkeep::withKnown(*report, index->known(report->root)));
      task.onMain([this, was = report, renewed, number] {
        if (number == refreshes_) replace(was->scan.get(), renewed);
      });
    }
  });
}

void Checker::replace(const Scan::Result* was, const SharedReport& renewed) {
  // Held by its scan: a report made meanwhile from a newer scan is not put back.
  const auto holds = [was](const SharedReport& report) { return report && report->scan.get() == was; };
  Recent recent = recent_;
  bool kept = false;
  for (auto& report : recent) {
    if (!holds(report)) continue;
    report = renewed;
    kept = true;
  }
  if (kept) setRecent(std::move(recent));
  if (holds(shown_)) setShown(renewed);
  if (holds(state_.shared())) setState({PanelState::Done{renewed}});
  // Only the recent reports are stored.
  if (kept) save();
}

}  // namespace vantrel
