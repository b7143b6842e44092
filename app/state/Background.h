#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/platform/Cancel.h"
#include "core/platform/Env.h"

namespace vantrel {

class Background;

// How soon a job should get a thread when there are fewer threads than jobs: checks and
// operations the user asked for first, upkeep next, the night search last.
enum class Priority { background = 0, utility = 1, user = 2 };

// The handle of one background job. Cancelling asks the job to stop at its next look at
// its token and does not wait for it. Copies name the same job.
class Job {
 public:
  void cancel() { source_.request_stop(); }
  bool cancelled() const { return source_.stop_requested(); }

 private:
  friend class Background;
  explicit Job(std::stop_source source) : source_(std::move(source)) {}

  std::stop_source source_;
};

// What a job's work gets: the token that the core polls, and the way back to the main
// thread. Used on the job's own thread.
class Task {
 public:
  const Cancel& cancel() const { return token_; }
  // The environment the job works in (also the job thread's own, Env::current()): the
  // Background's, with the threads the job's priority may keep busy. Lives as long as
  // the job.
  const Env& env() const { return *env_; }
  bool cancelled() const { return token_.stop_requested(); }

  // Runs `step` later on the main thread, unless the job's context object is gone by then.
  // Steps run in the order they were posted. A step does not run when the Background is
  // destroyed first.
  void onMain(std::function<void()> step) const;

 private:
  friend class Background;
  Task(Cancel token, QPointer<QObject> context, Background* relay, std::shared_ptr<const Env> env)
      : token_(std::move(token)), context_(std::move(context)), relay_(relay), env_(std::move(env)) {}

  Cancel token_;
  QPointer<QObject> context_;  // read on the main thread only
  Background* relay_;          // outlives every running job (its destructor waits for them)
  std::shared_ptr<const Env> env_;
};

// Lets go of `held` on a worker of the process's shared pool, at the workers' priority,
// when this is its last owner (otherwise its last owner frees it where that one lets go):
// a big result freed on the GUI thread would stall it. Needs no Background, so that a
// controller's destructor may call it whenever the event loop runs it, even after the
// Background is gone.
void dropAway(std::shared_ptr<const void> held);

// Runs jobs on a pool of threads of its own, at the workers' priority (WorkerPriority):
// below the main thread, which draws. Made on the main thread, before the objects
// whose jobs it runs, and destroyed after them: its destructor cancels every job still
// running and waits for them, so nothing a job posts can outlive it.
class Background : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<void(const Task& task)>;

  // `threads` 0: as many as the machine has cores. Jobs work in `env` (the real system
  // unless a test gives another, which must outlive the Background and change only while
  // no job runs), with the threads of the core's work cut to their priority: all of
  // `env`'s for the user's jobs, half of them for upkeep, one for the night search.
  explicit Background(int threads = 0, QObject* parent = nullptr, const Env& env = Env::real());
  ~Background() override;

  // Starts `work` on a pool thread. Its steps back to the main thread run only while
  // `context` (an object of the main thread) exists. An exception that leaves `work` ends
  // the job and is dropped (Cancelled silently).
  Job start(Priority priority, QObject* context, Work work);

  // Asks every running job to stop (quitting).
  void cancelAll();
  // Waits until no job runs or waits; does not run the main thread's events meanwhile.
  void waitForDone();
  // The same for at most `msecs`: whether every job has ended.
  bool waitForDone(int msecs);

 private:
  const Env& env_;
  QThreadPool pool_;
  std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::stop_source> running_;  // under mutex_
};

}  // namespace vantrel
