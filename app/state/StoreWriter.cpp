#include "app/state/StoreWriter.h"

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "app/state/HistoryStore.h"
#include "app/state/RecentStore.h"
#include "core/files/ReadError.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {

struct StoreWriter::Lane {
  explicit Lane(std::string folder) : data(std::move(folder)) {}

  const std::string data;
  std::mutex mutex;
  // Under mutex:
  std::optional<stores::Found> found;  // what reading recent.json found; set to read once written
  std::optional<std::vector<SharedReport>> recent;
  std::deque<SharedReport> history;
  bool running = false;

  void write(const std::vector<SharedReport>& reports, stores::Found was);
};

void StoreWriter::Lane::write(const std::vector<SharedReport>& reports, stores::Found was) {
  // The store needs only each report's scan and date: the places are not copied.
  std::vector<Report> dated;
  dated.reserve(reports.size());
  for (const auto& report : reports) {
    if (!report || !report->scan) continue;
    Report& one = dated.emplace_back(std::string(), std::string(), 0, std::vector<Report::Place>{},
                                     std::vector<Report::Aside>{}, false);
    one.root = report->root;
    one.scan = report->scan;
    one.checked = report->checked;
  }
  try {
    SafeFiles::makeFolders(data, 0755);
    RecentStore::write(joinPath(data, "recent.json"), dated, was);
    const std::lock_guard guard(mutex);
    found = stores::Found::read;
  } catch (const FileError&) {
    // The list in memory stays; the next write tries again.
  } catch (const ReadError&) {
    // recent.json was there but could not be read: it is not written over.
  } catch (const std::exception&) {
    // Anything else (out of memory): as a failed write, and the lane goes on.
  }
}

StoreWriter::StoreWriter(Background& background, std::string data)
    : background_(background), lane_(std::make_shared<Lane>(std::move(data))) {}

void StoreWriter::setFound(stores::Found found) {
  {
    const std::lock_guard guard(lane_->mutex);
    lane_->found = found;
  }
  kick();
}

void StoreWriter::writeRecent(std::vector<SharedReport> reports) {
  {
    const std::lock_guard guard(lane_->mutex);
    lane_->recent = std::move(reports);
  }
  kick();
}

void StoreWriter::recordHistory(SharedReport report) {
  {
    const std::lock_guard guard(lane_->mutex);
    lane_->history.push_back(std::move(report));
  }
  kick();
}

void StoreWriter::kick() {
  {
    const std::lock_guard guard(lane_->mutex);
    const bool recentDue = lane_->recent && lane_->found;
    if (lane_->running || (!recentDue && lane_->history.empty())) return;
    lane_->running = true;
  }
  // Not cancelled with the other jobs on quitting: a write once started is finished.
  background_.start(Priority::utility, nullptr, [lane = lane_](const Task&) {
    for (;;) {
      std::optional<std::vector<SharedReport>> recent;
      std::deque<SharedReport> history;
      stores::Found found = stores::Found::nothing;
      {
        const std::lock_guard guard(lane->mutex);
        if (lane->found) {
          recent.swap(lane->recent);
          found = *lane->found;
        }
        history.swap(lane->history);
        if (!recent && history.empty()) {
          lane->running = false;
          return;
        }
      }
      if (recent) lane->write(*recent, found);
      for (const auto& report : history) {
        try {
          vantrel::recordHistory(*report, lane->data);
        } catch (const std::exception&) {
          // As a failed write: the history misses this check, and the lane goes on.
        }
      }
    }
  });
}

}  // namespace vantrel
