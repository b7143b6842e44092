#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/Env.h"

namespace vantrel {

// Threads kept for the life of the process that take a share of spread()'s work: in a
// virtual machine, waking a newly started thread takes longer than many whole spreads.
// A kept thread works in the environment (Env) of the thread that shares the work, and
// at the workers' priority (WorkerPriority), below the process's first thread.
class KeptThreads {
 public:
  // Runs `run(work)` on the calling thread and on up to `helpers` kept threads that are
  // free meanwhile (started when fewer are kept), and returns once every one of those
  // runs has returned. `run` shares its work out itself, so it must be safe to call on
  // several threads at once and return when it finds nothing left to do.
  static void share(unsigned helpers, void (*run)(const void*), const void* work);
};

// Runs `job(i)` once for every i below `count`, spread over up to `threads` threads (the
// calling one among them), and returns when all are done. A thread takes the next few
// indexes when it finishes its last, so uneven jobs even out while cheap ones do not
// queue on one counter or share cache lines. Each thread gets at least `least`
// indexes: a few cheap jobs are not worth a thread. What a job throws is thrown here
// once every thread has stopped (the first of them; the other jobs still run). Jobs must
// write only what belongs to their own index.
template <class Job>
void spread(std::size_t count, unsigned threads, std::size_t least, const Job& job) {
  const std::size_t most = least == 0 ? count : count / least;
  const std::size_t used = std::max<std::size_t>(1, std::min<std::size_t>(threads, most));
  // About sixteen turns per thread: small enough to even out, large enough to be cheap.
  const std::size_t batch = std::clamp<std::size_t>(count / (used * 16), 1, 1024);
  std::atomic<std::size_t> next{0};
  std::mutex failing;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t from = next.fetch_add(batch, std::memory_order_relaxed); from < count;
         from = next.fetch_add(batch, std::memory_order_relaxed)) {
      for (std::size_t at = from; at < std::min(count, from + batch); ++at) {
        try {
          job(at);
        } catch (...) {
          const std::lock_guard hold(failing);
          if (!failure) failure = std::current_exception();
        }
      }
    }
  };
  if (used > 1) {
    using Work = decltype(work);
    KeptThreads::share(static_cast<unsigned>(used - 1), [](const void* shared) { (*static_cast<const Work*>(shared))(); },
                       &work);
  } else {
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

// Jobs handed over one by one while the caller goes on with work of its own, run in
// the order given on up to `threads` helper threads (none: each job runs at once on the
// caller). wait() takes on the jobs still waiting on the caller's thread, returns when
// every job handed over is done and throws what the first failing job threw; the
// destructor waits too, without throwing. Jobs must not share what they write. The
// helper threads work in the environment (Env) of the thread that made the Helpers.
class Helpers {
 public:
  explicit Helpers(unsigned threads) { grow(threads); }
  ~Helpers() {
    {
      const std::lock_guard hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  void add(std::function<void()> job) {
    if (threads_.empty()) {
      run(job);
      return;
    }
    {
      const std::lock_guard hold(lock_);
      jobs_.push_back(std::move(job));
      ++open_;
    }
    changed_.notify_one();
  }

  // Up to `threads` helper threads in all from now on, for when the caller has no more
  // work of its own to share the cores with. Only the owner calls this.
  void grow(unsigned threads) {
    try {
      while (threads_.size() < threads) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for; with none, the caller runs the jobs.
    }
  }

  void wait() {
    std::unique_lock hold(lock_);
    while (!jobs_.empty()) runNext(hold);
    changed_.wait(hold, [this] { return open_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void run(const std::function<void()>& job) {
    try {
      job();
    } catch (...) {
      const std::lock_guard hold(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  // Runs the first waiting job with the lock let go meanwhile.
  void runNext(std::unique_lock<std::mutex>& hold) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    run(job);
    hold.lock();
    if (--open_ == 0) changed_.notify_all();
  }

  void work() {
    const Env::Use in(*env_);
    std::unique_lock hold(lock_);
    while (true) {
      changed_.wait(hold, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      runNext(hold);
    }
  }

  const Env* env_ = &Env::current();
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t open_ = 0;  // handed over, not yet done
  bool closing_ = false;
  std::exception_ptr failure_;
  std::vector<std::jthread> threads_;  // last: joined first, while the rest is still there
};

}  // namespace vantrel
