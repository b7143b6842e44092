#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/Env.h"

namespace vantrel {

// Runs a job for each path on a few threads and hands the outputs back in the order the
// paths were started, so that the taker sees what a run one by one would have seen.
// While the oldest job is under way on a thread, the taker runs the next job no thread
// has taken rather than wait. What a job throws is thrown by the take() of its output.
template <class Out>
class InOrder {
 public:
  using Job = std::function<Out(const std::string& path)>;

  // The threads work in the environment of the thread that makes this.
  InOrder(unsigned threads, Job job) : job_(std::move(job)) {
    const Env& env = Env::current();
    for (unsigned i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &env](std::stop_token stop) {
        const Env::Use in(env);
        work(stop);
      });
    }
  }
  ~InOrder() {
    for (auto& thread : threads_) thread.request_stop();
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  void start(std::string path) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back({std::move(path), std::nullopt, nullptr});
    }
    waiting_.notify_one();
  }

  // The output of the oldest job started and not yet taken.
  Out take() {
    std::unique_lock lock(mutex_);
    while (!finished(jobs_.front())) {
      if (unclaimed_ < jobs_.size()) {
        run(jobs_[unclaimed_++], lock);
      } else {
        done_.wait(lock);
      }
    }
    Started oldest = std::move(jobs_.front());
    jobs_.pop_front();
    --unclaimed_;
    lock.unlock();
    if (oldest.failure) std::rethrow_exception(oldest.failure);
    return std::move(*oldest.out);
  }

 private:
  struct Started {
    std::string path;
    std::optional<Out> out;
    std::exception_ptr failure;
  };

  static bool finished(const Started& job) { return job.out || job.failure; }

  // Runs a claimed job without the lock. The job stays put: only taken jobs leave, from
  // the front, and the oldest is taken only once finished.
  void run(Started& job, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::optional<Out> out;
    std::exception_ptr failure;
    try {
      out.emplace(job_(job.path));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    job.out = std::move(out);
    job.failure = failure;
  }

  void work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (waiting_.wait(lock, stop, [&] { return unclaimed_ < jobs_.size(); }) && !stop.stop_requested()) {
      Started& job = jobs_[unclaimed_++];
      run(job, lock);
      if (&job == &jobs_.front()) done_.notify_one();  // only the oldest is waited for
    }
  }

  const Job job_;
  std::mutex mutex_;
  std::condition_variable_any waiting_;  // jobs for the threads
  std::condition_variable done_;         // the oldest job finished
  std::deque<Started> jobs_;             // started and not taken, oldest first
  std::size_t unclaimed_ = 0;            // jobs_ from here on wait for a thread
  std::vector<std::jthread> threads_;    // last: stopped and joined before the rest goes
};

}  // namespace vantrel
