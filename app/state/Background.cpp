#include "app/state/Background.h"

#include <QMetaObject>
#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/platform/WorkerPriority.h"

namespace vantrel {

void Task::onMain(std::function<void()> step) const {
  // The step travels to the main thread inside a queued call on the relay, which lives
  // longer than the job; the context is looked at only there, where it is deleted.
  QMetaObject::invokeMethod(
      relay_,
      [context = context_, step = std::move(step)] {
        if (context) step();
      },
      Qt::QueuedConnection);
}

void dropAway(std::shared_ptr<const void> held) {
  if (!held || held.use_count() > 1) return;
  // The shared pool is awaited when the application object goes, so nothing is cut off.
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
    WorkerPriority::lowerThisThread();
    held.reset();
  });
}

namespace {

// The threads the core may use for a job of `priority`, out of `env`'s.
unsigned threadsFor(Priority priority, const Env& env) {
  switch (priority) {
    case Priority::user:
      return env.threads;
    case Priority::utility:
      return std::max(1u, env.cores() / 2);
    case Priority::background:
      return 1;
  }
  return 1;
}

}  // namespace

Background::Background(int threads, QObject* parent, const Env& env) : QObject(parent), env_(env) {
  if (threads > 0) pool_.setMaxThreadCount(threads);
  // Idle threads are kept a while so that the steady stream of small jobs (recounts,
  // summaries) does not start a thread each time.
  pool_.setExpiryTimeout(30000);
}

Background::~Background() {
  cancelAll();
  pool_.waitForDone();
}

Job Background::start(Priority priority, QObject* context, Work work) {
  std::stop_source source;
  std::uint64_t id = 0;
  {
    const std::lock_guard guard(mutex_);
    id = next_++;
    running_.emplace(id, source);
  }
  auto env = std::make_shared<Env>(env_);
  env->threads = threadsFor(priority, env_);
  Task task(source.get_token(), QPointer<QObject>(context), this, std::move(env));
  pool_.start(
      [this, id, task = std::move(task), work = std::move(work)] {
        // The pool's threads, and the threads their jobs start, work below the GUI thread.
        WorkerPriority::lowerThisThread();
        try {
          const Env::Use in(task.env());
          work(task);
        } catch (const Cancelled&) {
          // The job was asked to stop; nothing to publish.
        } catch (const std::exception& error) {
          qWarning("Vantrel: a background job failed: %s", error.what());
        } catch (...) {
          qWarning("Vantrel: a background job failed");
        }
        const std::lock_guard guard(mutex_);
        running_.erase(id);
      },
      static_cast<int>(priority));
  return Job(source);
}

void Background::cancelAll() {
  const std::lock_guard guard(mutex_);
  for (auto& [id, source] : running_) source.request_stop();
}

void Background::waitForDone() { pool_.waitForDone(); }

bool Background::waitForDone(int msecs) { return pool_.waitForDone(msecs); }

}  // namespace vantrel
