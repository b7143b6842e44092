#include "core/platform/Spread.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/platform/Env.h"
#include "core/platform/WorkerPriority.h"

namespace vantrel {
namespace {

class Kept {
 public:
  static Kept& threads() {
    static Kept kept;
    return kept;
  }

  Kept() {
    // A child of fork() has none of the threads: idle ones are ended first, and the
    // child starts its own.
    ::pthread_atfork([] { threads().endIdle(); }, nullptr, nullptr);
  }

  ~Kept() {
    {
      const std::lock_guard hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
  }

  void endIdle() {
    std::vector<std::jthread> ended;
    {
      const std::lock_guard hold(lock_);
      if (!open_.empty() || busy_ != 0) return;  // at work for another thread: left as they are
      closing_ = true;
      ended.swap(threads_);
    }
    changed_.notify_all();
    for (std::jthread& thread : ended) thread.join();
    const std::lock_guard hold(lock_);
    closing_ = false;
  }

  void share(unsigned helpers, void (*run)(const void*), const void* work) {
    Shared shared{run, work, &Env::current(), helpers};
    {
      std::unique_lock hold(lock_);
      if (closing_) {
        // Being ended for a fork: the caller does it all.
        hold.unlock();
        run(work);
        return;
      }
      // The kept threads at work, or already promised to older work, are not free for
      // this one: grown past them, so a spread inside another still gets its helpers.
      std::size_t taken = busy_;
      for (const Shared* older : open_) taken += older->wanted;
      grow(taken + helpers);
      open_.push_back(&shared);
    }
    for (unsigned at = 0; at < helpers; ++at) changed_.notify_one();
    run(work);
    std::unique_lock hold(lock_);
    // No kept thread starts on it from now on; the ones on it finish.
    std::erase(open_, &shared);
    done_.wait(hold, [&shared] { return shared.running == 0; });
  }

 private:
  struct Shared {
    void (*run)(const void*);
    const void* work;
    const Env* env;   // the caller's, in which its helpers work
    unsigned wanted;  // kept threads still to start on it
    unsigned running = 0;
  };

  // Called with the lock held.
  void grow(std::size_t least) {
    try {
      while (threads_.size() < least) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the caller and the ones there do all the work.
    }
  }

  void serve() {
    // Kept for whichever thread shares work next, so below the GUI thread whoever made them.
    WorkerPriority::lowerThisThread();
    std::unique_lock hold(lock_);
    while (true) {
      changed_.wait(hold, [this] { return closing_ || !open_.empty(); });
      if (closing_) return;
      Shared* shared = open_.front();
      if (--shared->wanted == 0) open_.erase(open_.begin());
      ++shared->running;
      ++busy_;
      hold.unlock();
      {
        const Env::Use in(*shared->env);
        shared->run(shared->work);
      }
      hold.lock();
      --busy_;
      if (--shared->running == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;  // work to share, or closing
  std::condition_variable done_;     // a shared work's last kept thread is done with it
  std::vector<Shared*> open_;        // work that wants more kept threads, oldest first
  std::size_t busy_ = 0;             // kept threads on some work
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last: joined first, while the rest is still there
};

}  // namespace

void KeptThreads::share(unsigned helpers, void (*run)(const void*), const void* work) {
  Kept::threads().share(helpers, run, work);
}

}  // namespace vantrel
