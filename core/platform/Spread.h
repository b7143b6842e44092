#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

// Runs `job(i)` once for every i below `count`, spread over up to `threads` threads (the
// calling one among them), and returns when all are done. A thread takes the next index
// when it finishes one, so uneven jobs even out. Each thread gets at least `least`
// indexes: a few cheap jobs are not worth a thread. What a job throws is thrown here
// once every thread has stopped (the first of them; the other jobs still run). Jobs must
// write only what belongs to their own index.
template <class Job>
void spread(std::size_t count, unsigned threads, std::size_t least, const Job& job) {
  const std::size_t most = least == 0 ? count : count / least;
  const std::size_t used = std::max<std::size_t>(1, std::min<std::size_t>(threads, most));
  std::atomic<std::size_t> next{0};
  std::mutex failing;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t at = next.fetch_add(1, std::memory_order_relaxed); at < count;
         at = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        job(at);
      } catch (...) {
        const std::lock_guard hold(failing);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(used - 1);
    try {
      for (std::size_t i = 1; i < used; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones there take all the jobs.
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrel
