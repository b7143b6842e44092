#include "core/platform/Spread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

class Kept {
 public:
  static Kept& threads() {
    static Kept kept;
    return kept;
  }

  ~Kept() {
    {
      const std::lock_guard hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
  }

  void share(unsigned helpers, void (*run)(const void*), const void* work) {
    Shared shared{run, work, helpers};
    {
      const std::lock_guard hold(lock_);
      grow(helpers);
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
    unsigned wanted;  // kept threads still to start on it
    unsigned running = 0;
  };

  // Called with the lock held.
  void grow(unsigned least) {
    try {
      while (threads_.size() < least) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the caller and the ones there do all the work.
    }
  }

  void serve() {
    std::unique_lock hold(lock_);
    while (true) {
      changed_.wait(hold, [this] { return closing_ || !open_.empty(); });
      if (closing_) return;
      Shared* shared = open_.front();
      if (--shared->wanted == 0) open_.erase(open_.begin());
      ++shared->running;
      hold.unlock();
      shared->run(shared->work);
      hold.lock();
      if (--shared->running == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;  // work to share, or closing
  std::condition_variable done_;     // a shared work's last kept thread is done with it
  std::vector<Shared*> open_;        // work that wants more kept threads, oldest first
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last: joined first, while the rest is still there
};

}  // namespace

void KeptThreads::share(unsigned helpers, void (*run)(const void*), const void* work) {
  Kept::threads().share(helpers, run, work);
}

}  // namespace vantrel
