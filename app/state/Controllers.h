#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/Background.h"

namespace vantrel {

// What every per-folder operation controller (Collect, Relink, Clean Up, online files)
// shares with the quit path: whether work runs that must not be cut off, and a way to stop
// it and learn when it has ended.
//
// Lives on the main thread and is held through a shared_ptr made by makeOperation(): the
// running job holds a reference too, so a controller replaced in its registry stays alive
// until its work ends, and the last reference, wherever it drops, deletes it on the main
// thread.
class Operation : public QObject, public std::enable_shared_from_this<Operation> {
  Q_OBJECT

 public:
  explicit Operation(Background& background) : background_(background) {}
  ~Operation() override = default;

  // Whether work runs that must not be cut off. Unless a controller says otherwise: from
  // run() until the job's end has come back to the main thread.
  virtual bool busy() const { return working(); }
  // A job of this controller has not yet come back to the main thread at its end.
  bool working() const { return !ends_.empty(); }
  const std::optional<Job>& job() const { return job_; }

  // Starts `work` as this controller's one job, cancelling the one before (without
  // waiting for it). Main thread.
  void run(Priority priority, Background::Work work);
  // Cancels the current job without waiting.
  void cancel();
  // Cancels the current job; `ended` runs on the main thread once that job has ended,
  // never before this call returns (at the next turn of the event loop when none runs).
  void stop(std::function<void()> ended);

 signals:
  void finished();

 protected:
  Background& background() const { return background_; }

 private:
  void end(std::uint64_t number);

  Background& background_;
  std::optional<Job> job_;
  std::uint64_t started_ = 0;  // the number of the newest job
  // Jobs not ended yet, by number, with who waits for each.
  std::map<std::uint64_t, std::vector<std::function<void()>>> ends_;
};

// Makes a controller owned as the class above says.
template <typename T, typename... Args>
std::shared_ptr<T> makeOperation(Args&&... args) {
  // deleteLater posts the deletion to the controller's own (main) thread from any thread.
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* operation) { operation->deleteLater(); });
}

// The registries of the Checker: one controller of each kind per checked folder, keyed by
// the root text of the folder's report. Main thread only.
class Controllers {
 public:
  // In the order in which quitting stops them; move checks are never stopped.
  enum class Kind { collect, relink, clean, fetch, move };
  using Registry = std::map<std::string, std::shared_ptr<Operation>>;

  // The controller of `kind` for `root`, or null.
  std::shared_ptr<Operation> find(Kind kind, const std::string& root) const;
  // Keeps `operation` for `root`, dropping the earlier one. An earlier one that is not
  // busy is cancelled (not awaited), so that it does not go on planning for nothing; a
  // busy one goes on to its end.
  void keep(Kind kind, const std::string& root, std::shared_ptr<Operation> operation);

  // True while a Clean Up moves, a Collect copies, a Relink writes or online files are
  // fetched (in that order of looking). Checks, move checks and planning do not count.
  bool busy() const;
  // Stops every busy controller, Collect first, then Relink, Clean Up and the online
  // files, waiting for each job to end before the next; `done` runs on the main thread
  // at the end, and only while `context` exists. Each controller's state is read when its
  // turn comes, so one that has finished meanwhile is skipped.
  void stopAll(QObject* context, std::function<void()> done) const;

 private:
  std::map<Kind, Registry> registries_;
};

}  // namespace vantrel
