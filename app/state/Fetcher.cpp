/*
 * Looks up which files are online only and downloads the ticked ones, one job at a time. update()
 * starts a look-up that fills the lists and the ticks; fetch() takes the ticked items and
 * downloads them in order, and ended() then looks everything up again. State moves from Looking to
 * Ready to Getting and back. Jobs work on captured copies and pass their results to the main
 * thread, where the fields change.
 */
#include "app/state/Fetcher.h"

#include <exception>
#include <utility>

#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// The linked files to look up: the online-only links' found paths and the wanted ones,
// but not the projects, which have their own list.
std::vector<std::string> filePaths(const Scan::Result& scan, const std::set<std::string>& want) {
  // A set drops duplicates, as when a wanted path is also a link's found path, and gives a stable
  // sorted order.
  std::set<std::string> paths = want;
  for (const auto& link : scan.links) {
    if (link.onlineOnly && link.actual) paths.insert(*link.actual);
  }
  // Erased last, so that a wanted path that is itself a project leaves this list too and is not
  // shown twice.
  for (const auto& project : scan.onlineOnly) paths.erase(project);
  return {paths.begin(), paths.end()};
}

std::string nameOf(const std::string& path) { return PathParts::of(path).name; }

}  // namespace

Fetcher::Fetcher(Background& background, const Report& report, Again checkAgain, Services services)
    : Operation(background), again(std::move(checkAgain)), r_(report), services_(std::move(services)) {}

Fetcher::Fetcher(Background& background, const Report& report, Again checkAgain)
    : Fetcher(background, report, std::move(checkAgain), Services{}) {}

std::vector<Online::Item> Fetcher::all() const {
  std::vector<Online::Item> out = projects_;
  out.insert(out.end(), files_.begin(), files_.end());
  return out;
}

std::vector<Online::Item> Fetcher::chosen() const {
  std::vector<Online::Item> out;
  for (auto& item : all()) {
    // Items to be fetched by hand can be ticked, since update() ticks every project, so they are
    // filtered out here. Moving is fine because all() returned copies.
    if (on_.count(item.id) != 0 && item.way != Online::Way::hand) out.push_back(std::move(item));
  }
  return out;
}

// The report is stored even during a download, when no look-up starts; ended() then looks up with
// that newer report.
void Fetcher::update(const Report& report, Box box) {
  r_ = report;
  if (getting() || !r_.scan) return;
  state_ = Looking{};
  problem_.reset();
  // The scan and the wanted paths are captured by value, so the job never reads fields that the
  // main thread may change meanwhile.
  run(Priority::user, [this, scan = r_.scan, wanted = want, box = std::move(box)](const Task& task) {
    std::vector<Online::Item> projects;
    std::vector<Online::Item> files;
    std::optional<std::string> failure;
    try {
      projects = Online::look(scan->onlineOnly, box.get(), task.cancel());
      files = Online::look(filePaths(*scan, wanted), box.get(), task.cancel());
    } catch (const Cancelled&) {
      return;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    task.onMain([this, token = task.cancel(), projects = std::move(projects), files = std::move(files),
                 failure = std::move(failure)]() mutable {
      // A look-up replaced or stopped meanwhile leaves everything as it is.
      if (token.stop_requested()) return;
      state_ = Ready{};
      // A failed look-up keeps the earlier lists and ticks and only sets the message.
      if (failure) {
        problem_ = std::move(failure);
        publish();
        return;
      }
      projects_ = std::move(projects);
      files_ = std::move(files);
      if (!want.empty()) {
        on_ = want;
      } else {
        on_.clear();
        for (const auto& item : projects_) on_.insert(item.id);
      }
      publish();
    });
  });
  publish();
}

void Fetcher::toggle(const std::string& id) {
  // erase() returns how many it removed, so 0 means the item was off and gets ticked. The last
  // outcome is cleared because it no longer matches the selection.
  if (on_.erase(id) == 0) on_.insert(id);
  last_.reset();
  publish();
}

void Fetcher::toggleAll(const std::vector<Online::Item>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) {
    if (item.way != Online::Way::hand) ids.push_back(item.id);
  }
  // With two of three items on, every is false and all three go on; with all three on, they go
  // off. Items fetched by hand are not counted.
  bool every = !ids.empty();
  for (const auto& id : ids) every = every && on_.count(id) != 0;
  for (const auto& id : ids) {
    if (every) {
      on_.erase(id);
    } else {
      on_.insert(id);
    }
  }
  last_.reset();
  publish();
}

void Fetcher::fetch(Box box) {
  if (!std::holds_alternative<Ready>(state_)) return;
  auto items = chosen();
  if (items.empty()) return;
  const auto count = static_cast<std::int64_t>(items.size());
  // Set before the job starts, so getting() is true at once and an update() arriving now cannot
  // start a look-up in place of the download.
  state_ = Getting{.done = 0, .of = count, .name = nameOf(items.front().id)};
  run(Priority::user, [this, items = std::move(items), count, box = std::move(box),
                       awake = services_.awake](const Task& task) {
    // The free space is asked here, off the main thread; a refusal ends the run before
    // it changes anything but the message.
    try {
      Online::room(items);
    } catch (const std::exception& error) {
      task.onMain([this, message = std::string(error.what())] {
        state_ = Ready{};
        problem_ = message;
        publish();
      });
      return;
    }
    task.onMain([this] {
      problem_.reset();
      last_.reset();
      publish();
    });
    // Held until the job function returns, so it is let go after a cancel as well.
    const auto held = awake->hold("Downloading online-only files");
    Last last;
    // at counts the items before the current one: the second of three shows done 1 of 3.
    for (std::int64_t at = 0; at < count; ++at) {
      if (task.cancelled()) break;
      const auto& item = items[static_cast<std::size_t>(at)];
      task.onMain([this, step = Getting{.done = at, .of = count, .name = nameOf(item.id)}] {
        // A step that arrives after the run has ended finds another state.
        if (!getting()) return;
        state_ = step;
        publish();
      });
      try {
        Online::get(item, box.get(), task.cancel());
        ++last.got;
        // The path leaves want before ended() is posted, so the look-up that follows does not tick
        // it again.
        task.onMain([this, id = item.id] { want.erase(id); });
      } catch (const Cancelled&) {
        break;
      } catch (const std::exception& error) {
        // One failure does not stop the run; its reason is kept under the item's id. A cancel
        // leaves the loop, and the items not reached count as neither got nor failed.
        last.failed[item.id] = error.what();
      }
    }
    task.onMain([this, last = std::move(last), box] { ended(last, box); });
  });
  publish();
}

// Reads got before last is moved away. State must be Ready before update(), which starts no
// look-up while getting() is true.
void Fetcher::ended(Last last, Box box) {
  const bool any = last.got > 0;
  last_ = std::move(last);
  state_ = Ready{};
  publish();
  update(r_, std::move(box));
  if (any && again) again(r_.root);
}

void Fetcher::showForPictures(State state, std::vector<Online::Item> projects, std::vector<Online::Item> files,
                              std::set<std::string> on, std::optional<Last> last,
                              std::optional<std::string> problem) {
  // Cancelled first, so that a running look-up does not replace the given fields later.
  cancel();
  state_ = std::move(state);
  projects_ = std::move(projects);
  files_ = std::move(files);
  on_ = std::move(on);
  last_ = std::move(last);
  problem_ = std::move(problem);
  publish();
}

}  // namespace vantrel
