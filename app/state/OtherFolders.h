#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Defaults.h"
#include "app/state/KeepAwake.h"
#include "app/state/NightSearch.h"
#include "core/check/Others.h"
#include "core/check/OthersKeeper.h"
#include "core/files/StoreAside.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The controller of the other folders: the folders where the user keeps projects, whose
// index (others.json) tells a check or a planned move which projects elsewhere use its
// files. It lists the folders with their counts, adds and removes them, runs the search
// that reads their projects (by hand, or by itself at night through tick()), and says
// after every edit and every search that the index changed.
//
// One per run, owned by the Checker. Lives on the main thread: every call is made there
// and every field changes there, each change followed by `published`. The store is read
// and written on background jobs only, and only through Others' own operations (which
// hold its lock), never by the main thread. Edits run one after the other, each after
// every task started before it has ended, so that a stopped search has merged what it
// read before the folder list changes.
class OtherFolders : public QObject {
  Q_OBJECT

 public:
  // One listed folder.
  struct Row {
    std::string id;                  // the folder's path as the index lists it
    std::int64_t projects = 0;       // index entries at or inside it
    std::optional<Date> searched{};  // when its last search ran to the end; nothing: never
    bool there = false;              // something is at `id` (looked at off the main thread)
    friend bool operator==(const Row&, const Row&) = default;
  };
  // The progress of a running search: the project being looked at and how many this
  // search has met; an empty name and 0 just after it started.
  struct Now {
    std::string name;
    std::int64_t count = 0;
    friend bool operator==(const Now&, const Now&) = default;
  };
  // What one reading of the store gives the page, worked out off the main thread.
  struct Snapshot {
    std::vector<Row> rows;
    std::optional<Date> searched;
    std::int64_t unread = 0;
    stores::Found found = stores::Found::nothing;
  };
  enum class Kind { byHand, byNight };

  // What the controller reaches outside. `defaults` is read once, here, and written at
  // each change of a night setting; `awake` is asked for when a search starts (the shell
  // sets the real one after the Checker is made). `others` keeps the index of the store
  // for everyone who reads it (none: the controller keeps its own).
  struct Services {
    std::shared_ptr<Defaults> defaults{};
    std::shared_ptr<OthersKeeper> others{};
    std::function<std::shared_ptr<KeepAwake>()> awake{};
    std::function<Date()> clock = [] { return vantrel::now(); };
  };

  static constexpr Date kRetry = 7200;     // seconds from one night search's start to the next try
  static constexpr Date kFresh = 72000;    // seconds a finished search counts as fresh at night
  static constexpr double kForward = 0.1;  // seconds between two progress steps on the main thread

  // Starts reading `store` (others.json) in the background; until it has been read there
  // are no rows. `background` outlives the controller.
  OtherFolders(Background& background, std::string store, Services services, QObject* parent = nullptr);
  ~OtherFolders() override;

  const std::vector<Row>& rows() const { return rows_; }
  const std::optional<Date>& searched() const { return searched_; }
  std::int64_t unread() const { return unread_; }
  // Nothing while no search runs.
  const std::optional<Now>& now() const { return now_; }
  bool night() const { return night_; }
  int from() const { return from_; }
  int to() const { return to_; }
  // Whether the store has been read once.
  bool loaded() const { return loaded_; }
  // The sentence to show when others.json is there but could not be read as an index:
  // it is then kept as it is until the user changes the list.
  const std::optional<QString>& problem() const { return problem_; }
  // The last search started was a night search; when the last search started.
  bool byNight() const { return byNight_; }
  Date tried() const { return tried_; }
  // Projects over all rows.
  std::int64_t projectCount() const;

  // Stored in the settings file as well. Turning the night off stops a night search; new
  // hours count from the next tick.
  void setNight(bool on);
  void setFrom(int hour);
  void setTo(int hour);

  // Called by the shell's timer with the current date; the only start of a night search.
  void tick(Date date);
  // Searches every listed folder; nothing when one is running and not stopped, or nothing
  // is listed.
  void search(Kind kind);
  // Stops the running search: what it read so far is merged into the store.
  void stop();
  // Applies `change` to the store; a running search is stopped first and starts again
  // over the new list once the change is written.
  void edit(Others::Edit change);
  void add(const std::string& path);
  void remove(const std::string& id);

  // Publishes the given state as it is, for pictures of the page.
  void showForPictures(const Snapshot& snapshot, std::optional<Now> now);

  // Called after every edit and every search. Whoever sets it holds its own target weakly.
  std::function<void()> changed = [] {};

  // Whether `date`'s local hour lies in the night from `from` to `to` (a night from an
  // hour to itself is the whole day).
  static bool inNight(Date date, int from, int to);
  // The rows and totals of an index; looks at the disk for `there`.
  static Snapshot snapshot(const Others& index, stores::Found found = stores::Found::read);
  // Reads the store (or takes the index held for it): what the page shows of it.
  static Snapshot load(OthersKeeper& others);

 signals:
  // After any of the fields above changed.
  void published();

 private:
  struct Waiting {
    Others::Edit change;
    std::int64_t after;  // starts once no task numbered below this one is running
  };

  std::int64_t begin();
  void end(std::int64_t task);
  void apply(const Snapshot& snapshot);
  void startEdits();
  void runEdit(Waiting waiting);

  Background& background_;
  const std::string store_;
  const Services services_;
  const std::shared_ptr<OthersKeeper> others_;  // shared with the background jobs

  std::vector<Row> rows_;
  std::optional<Date> searched_;
  std::int64_t unread_ = 0;
  std::optional<Now> now_;
  bool night_ = true;
  int from_ = 20;
  int to_ = 6;
  bool loaded_ = false;
  std::optional<QString> problem_;
  bool byNight_ = false;
  Date tried_ = kDistantPast;

  std::optional<Job> search_;       // the newest search
  std::int64_t searchTask_ = 0;     // its task number
  std::set<std::int64_t> running_;  // tasks whose end has not reached the main thread
  std::int64_t nextTask_ = 1;
  std::deque<Waiting> waiting_;  // edits asked for, in order
  bool editing_ = false;
  std::optional<Kind> resume_;  // the kind of search an edit stopped, to start again
};

}  // namespace vantrel
