#include "app/state/OtherFolders.h"

#include <sys/stat.h>

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "core/files/Paths.h"
#include "core/platform/Lookup.h"

namespace vantrel {
namespace {

constexpr const char* kSearchReason = "Reading projects in other folders";
constexpr std::int64_t kKeepAtLeast = 200;  // projects a search meets before its first write

int localHour(Date date) {
  const double millis = std::floor(unixFromDate(date) * 1000.0);
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::LocalTime).time().hour();
}

bool exists(const std::string& path) {
  struct stat status {};
  return Lookup::stat(path, status);
}

}  // namespace

OtherFolders::OtherFolders(Background& background, std::string store, Services services, QObject* parent)
    : QObject(parent),
      background_(background),
      store_(std::move(store)),
      services_(std::move(services)),
      others_(services_.others ? services_.others : std::make_shared<OthersKeeper>(store_)) {
  if (services_.defaults) {
    const NightHours hours = readNightHours(*services_.defaults);
    night_ = hours.night;
    from_ = hours.from;
    to_ = hours.to;
  }
  const std::int64_t task = begin();
  background_.start(Priority::utility, this, [this, task, others = others_](const Task& work) {
    auto read = std::make_shared<Snapshot>(load(*others));
    work.onMain([this, task, read] {
      loaded_ = true;
      apply(*read);
      end(task);
    });
  });
}

OtherFolders::~OtherFolders() {
  if (search_) search_->cancel();
}

std::int64_t OtherFolders::projectCount() const {
  std::int64_t sum = 0;
  for (const auto& row : rows_) sum += row.projects;
  return sum;
}

void OtherFolders::setNight(bool on) {
  night_ = on;
  if (services_.defaults) storeNight(*services_.defaults, on);
  if (!on && byNight_) stop();
  emit published();
}

void OtherFolders::setFrom(int hour) {
  from_ = hour;
  if (services_.defaults) storeNightFrom(*services_.defaults, hour);
  emit published();
}

void OtherFolders::setTo(int hour) {
  to_ = hour;
  if (services_.defaults) storeNightTo(*services_.defaults, hour);
  emit published();
}

bool OtherFolders::inNight(Date date, int from, int to) {
  if (from == to) return true;
  const int hour = localHour(date);
  if (from < to) return from <= hour && hour < to;
  return hour >= from || hour < to;
}

void OtherFolders::tick(Date date) {
  const bool inside = night_ && inNight(date, from_, to_);
  if (now_) {
    // A search started by hand runs until it ends or the user stops it.
    if (byNight_ && !inside) stop();
    return;
  }
  if (!inside || rows_.empty()) return;
  if (date - tried_ <= kRetry) return;
  if (searched_ && date - *searched_ <= kFresh) return;
  search(Kind::byNight);
}

void OtherFolders::search(Kind kind) {
  // A stopped search still ending does not hold a new one up.
  if (now_ && search_ && !search_->cancelled()) return;
  if (rows_.empty()) return;
  now_ = Now{};
  byNight_ = kind == Kind::byNight;
  tried_ = services_.clock();
  const std::int64_t task = begin();
  searchTask_ = task;
  auto awake = services_.awake ? services_.awake() : nullptr;
  const Priority priority = byNight_ ? Priority::background : Priority::utility;
  search_ = background_.start(priority, this, [this, task, awake, others = others_](const Task& work) {
    const auto held = awake ? awake->hold(kSearchReason) : nullptr;
    Others index = *others->from();
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> forwarded;
    std::int64_t met = 0;
    const auto progress = [&](const std::string& name, std::int64_t count) {
      met = count;
      const auto at = Clock::now();
      if (forwarded && at - *forwarded <= std::chrono::duration<double>(kForward)) return;
      forwarded = at;
      work.onMain([this, task, name, count] {
        // Late steps of an ended or older search are dropped.
        if (!now_ || task != searchTask_) return;
        now_ = Now{name, count};
        emit published();
      });
    };
    // Each write reads and writes the whole store, so the search writes only once it has
    // met as many projects since the last write as the store then held (the writes of a
    // search together cost about two of the last, and an index already up to date is
    // written once), and at the end: a stopped search keeps what it read.
    std::int64_t writtenAt = 0;  // projects met at the last write
    auto stored = static_cast<std::int64_t>(index.projects.size());
    bool unwritten = false;
    const auto write = [&](const Others& partial) {
      try {
        others->merge(partial);
        writtenAt = met;
        stored = static_cast<std::int64_t>(partial.projects.size());
        unwritten = false;
      } catch (...) {
        // A later keep tries again.
      }
    };
    const auto keep = [&](const Others& partial) {
      unwritten = true;
      if (met - writtenAt >= std::max(kKeepAtLeast, stored)) write(partial);
    };
    index.search(progress, keep, work.cancel());
    if (unwritten) write(index);
    // The store, not `index`: it holds the search merged with the edits made meanwhile.
    auto read = std::make_shared<Snapshot>(load(*others));
    work.onMain([this, task, read] {
      apply(*read);
      if (task == searchTask_) now_.reset();
      emit published();
      end(task);
      changed();
    });
  });
  emit published();
}

void OtherFolders::stop() {
  resume_.reset();
  if (search_) search_->cancel();
}

void OtherFolders::edit(Others::Edit change) {
  if (now_) {
    resume_ = byNight_ ? Kind::byNight : Kind::byHand;
    if (search_) search_->cancel();
  }
  waiting_.push_back({std::move(change), nextTask_});
  startEdits();
}

void OtherFolders::add(const std::string& path) {
  edit([path](Others& index) { index.add(path); });
}

void OtherFolders::remove(const std::string& id) {
  edit([id](Others& index) { index.remove(id); });
}

std::int64_t OtherFolders::begin() {
  const std::int64_t task = nextTask_++;
  running_.insert(task);
  return task;
}

void OtherFolders::end(std::int64_t task) {
  running_.erase(task);
  startEdits();
}

void OtherFolders::startEdits() {
  if (editing_ || waiting_.empty()) return;
  if (!running_.empty() && *running_.begin() < waiting_.front().after) return;
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  runEdit(std::move(next));
}

void OtherFolders::runEdit(Waiting waiting) {
  editing_ = true;
  const std::int64_t task = begin();
  // Not cancelled by a later edit: every change the user asked for is written.
  background_.start(Priority::user, this, [this, task, change = std::move(waiting.change), others = others_](const Task& work) {
    std::shared_ptr<Snapshot> read;
    try {
      read = std::make_shared<Snapshot>(snapshot(*others->change(change)));
    } catch (...) {
      // Not written: the page shows the store as it is.
      read = std::make_shared<Snapshot>(load(*others));
    }
    work.onMain([this, task, read] {
      editing_ = false;
      apply(*read);
      emit published();
      changed();
      end(task);
      if (!editing_ && waiting_.empty() && resume_) {
        const Kind kind = *resume_;
        resume_.reset();
        search(kind);
      }
    });
  });
}

void OtherFolders::apply(const Snapshot& snapshot) {
  rows_ = snapshot.rows;
  searched_ = snapshot.searched;
  unread_ = snapshot.unread;
  if (snapshot.found == stores::Found::undecodable || snapshot.found == stores::Found::unreadable) {
    problem_ = QStringLiteral("Vantrel's list of other folders can't be read: ") + QString::fromStdString(store_) +
               QStringLiteral(". Nothing is written over it: adding a folder starts a new list and keeps the old file beside it.");
  } else {
    problem_.reset();
  }
  emit published();
}

void OtherFolders::showForPictures(const Snapshot& snapshot, std::optional<Now> now) {
  now_ = std::move(now);
  apply(snapshot);
}

OtherFolders::Snapshot OtherFolders::snapshot(const Others& index, stores::Found found) {
  Snapshot made;
  made.found = found;
  made.rows.reserve(index.folders.size());
  for (const auto& folder : index.folders) {
    made.rows.push_back({.id = folder.path, .searched = folder.searched, .there = exists(folder.path)});
  }
  // Folders never hold one another, so an entry counts for one row at most.
  for (const auto& [path, project] : index.projects) {
    for (auto& row : made.rows) {
      if (isAtOrInside(path, row.id)) {
        ++row.projects;
        break;
      }
    }
  }
  made.searched = index.searched();
  made.unread = index.unread();
  return made;
}

OtherFolders::Snapshot OtherFolders::load(OthersKeeper& others) {
  const auto [index, found] = others.load();
  return snapshot(*index, found);
}

}  // namespace vantrel
