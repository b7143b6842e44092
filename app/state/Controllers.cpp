#include "app/state/Controllers.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace vantrel {

void Operation::run(Priority priority, Background::Work work) {
  if (busy_) return;
  busy_ = true;
  // The job keeps the controller alive until its end has been handled on the main thread.
  job_ = background_.start(priority, this, [self = shared_from_this(), work = std::move(work)](const Task& task) {
    try {
      work(task);
    } catch (...) {
      task.onMain([self] { self->end(); });
      throw;
    }
    task.onMain([self] { self->end(); });
  });
}

void Operation::end() {
  busy_ = false;
  emit finished();
  for (auto& ended : std::exchange(waiting_, {})) ended();
}

void Operation::stop(std::function<void()> ended) {
  if (job_) job_->cancel();
  if (busy_) {
    waiting_.push_back(std::move(ended));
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
  registries_[kind][root] = std::move(operation);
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
  for (const auto& [kind, registry] : registries_) {
    for (const auto& [root, operation] : registry) run->operations.push_back(operation);
  }
  // One step per busy controller; the next starts only when its job has ended.
  auto step = std::make_shared<std::function<void()>>();
  *step = [run, weakStep = std::weak_ptr<std::function<void()>>(step)] {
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
