/*
 * Runs each controller's background job, tracks when it ends, and stops busy controllers one after
 * another. Operation::run() numbers a job and enters it in ends_; end(), posted back to the main
 * thread, removes that entry and calls whoever waited through stop(). stopAll() chains those
 * stop() calls, so one job has ended before the next is cancelled.
 */
#include "app/state/Controllers.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace vantrel {

void Operation::run(Priority priority, Background::Work work) {
  if (job_) job_->cancel();
  const std::uint64_t number = ++started_;
  // Entered before the job starts, so working() is true at once. A cancelled older job keeps its
  // own entry until it ends.
  ends_.try_emplace(number);
  // The job keeps the controller alive until its end has been handled on the main thread.
  job_ = background_.start(priority, this,
                           [self = shared_from_this(), number, work = std::move(work)](const Task& task) {
                             try {
                               work(task);
                             } catch (...) {
                               // The end is posted on failure too; otherwise the entry would stay
                               // and stop() would wait for ever.
                               task.onMain([self, number] { self->end(number); });
                               throw;
                             }
                             task.onMain([self, number] { self->end(number); });
                           });
}

void Operation::end(std::uint64_t number) {
  const auto found = ends_.find(number);
  if (found == ends_.end()) return;
  auto waiting = std::move(found->second);
  // Erased before the signal and the callbacks, which may start another job and must find ends_ up
  // to date.
  ends_.erase(found);
  emit finished();
  for (auto& ended : waiting) ended();
}

void Operation::cancel() {
  if (job_) job_->cancel();
}

void Operation::stop(std::function<void()> ended) {
  cancel();
  // Only the newest job is waited for; before the first run started_ is 0, which has no entry.
  const auto current = ends_.find(started_);
  if (current != ends_.end()) {
    current->second.push_back(std::move(ended));
    return;
  }
  QTimer::singleShot(0, this, std::move(ended));
}

std::shared_ptr<Operation> Controllers::find(Kind kind, const std::string& root) const {
  const auto registry = registries_.find(kind);
  if (registry == registries_.end()) return nullptr;
  const auto found = registry->second.find(root);
  return found == registry->second.end() ? nullptr : found->second;
}

void Controllers::keep(Kind kind, const std::string& root, std::shared_ptr<Operation> operation) {
  auto& slot = registries_[kind][root];
  if (slot && slot != operation && !slot->busy()) slot->cancel();
  slot = std::move(operation);
}

bool Controllers::busy() const {
  for (const Kind kind : {Kind::clean, Kind::collect, Kind::relink, Kind::fetch}) {
    const auto registry = registries_.find(kind);
    if (registry == registries_.end()) continue;
    for (const auto& [root, operation] : registry->second) {
      if (operation->busy()) return true;
    }
  }
  return false;
}

void Controllers::stopAll(QObject* context, std::function<void()> done) const {
  struct Run {
    std::vector<std::shared_ptr<Operation>> operations;
    std::size_t next = 0;
    QPointer<QObject> context;
    std::function<void()> done;
  };
  auto run = std::make_shared<Run>();
  run->context = context;
  run->done = std::move(done);
  // The map goes through the kinds in enum order, which sets the order of stopping.
  for (const auto& [kind, registry] : registries_) {
    if (kind == Kind::move) continue;
    for (const auto& [root, operation] : registry) run->operations.push_back(operation);
  }
  // One step per busy controller; the next starts only when its job has ended.
  auto step = std::make_shared<std::function<void()>>();
  *step = [run, weakStep = std::weak_ptr<std::function<void()>>(step)] {
    // A strong reference stored in the function would make it own itself and never be freed; the
    // stop() callback holds one instead, until the job ends.
    const auto self = weakStep.lock();
    while (run->next < run->operations.size() && !run->operations[run->next]->busy()) ++run->next;
    if (run->next == run->operations.size()) {
      if (run->context) run->done();
      return;
    }
    run->operations[run->next++]->stop([run, self] { (*self)(); });
  };
  (*step)();
}

}  // namespace vantrel
