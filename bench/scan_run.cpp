// A whole check of a large folder against the least any check must do: read every
// project file once and look at every linked media file once.
//
// The folder: 1,000 gzip-compressed Premiere projects in Projects/, each with 100 links
// picked at random among 5,000 media files in 50 reels under Footage/. Half of the links still hold the files' present
// paths; the other half hold the paths of the Mac the folder came from, so they are found
// through Premiere's relative location and the same-named file beside it.
//
// The check is measured on 1, 2, 4 and 8 threads (that read and resolve projects)
// against the single-threaded floor, a check of 4,000 such projects against four checks
// of 1,000, and the peak memory of the 4,000-project check in a fresh process of its own.
// On a machine busy with other work the benchmarks' medians, taken minutes apart, can
// disagree by more than the ratios they are meant to show; so the checks and the floor are
// also measured side by side, round after round, and each round's ratio is kept.
// The checks are timed until their result is there, as the user waits; the application
// keeps a result long after, so freeing it is timed apart (side by side).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/CheckAgain.h"
#include "bench/RatioReporter.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/CheckFolder.h"

extern char** environ;

namespace {

constexpr int kProjects = 1000;
constexpr int kMany = 4000;
constexpr const char* kPeakFlag = "--peak-of-check=";

using Folder = vantrel::testing::CheckFolder;

const Folder& folder() {
  static const std::unique_ptr<Folder> made = Folder::make({.projects = kProjects, .links = 100});
  return *made;
}

const Folder& manyFolder() {
  static const std::unique_ptr<Folder> made = Folder::make({.projects = kMany, .links = 100});
  return *made;
}

void statEveryMedia(const Folder& made) {
  for (const auto& file : made.media) {
    struct stat status {};
    benchmark::DoNotOptimize(::stat(file.c_str(), &status));
  }
}

// The single-threaded floor of a check, once: every project's links read through the
// front door, every media file looked at once.
void linksAndStat(const Folder& made) {
  for (const auto& project : made.projects) benchmark::DoNotOptimize(vantrel::ProjectFile::links(project));
  statEveryMedia(made);
}

// The reference: every project's bytes read once, every media file looked at once.
void bareReadAndStat(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    for (const auto& project : made.projects) benchmark::DoNotOptimize(vantrel::SafeFiles::readWhole(project));
    statEveryMedia(made);
  }
}

// The same with every project's links read through the front door instead of its bytes:
// the single-threaded floor of a check.
void bareLinksAndStat(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) linksAndStat(made);
}

// The same, also building the records that a check returns (one per media link, naming
// the project and the file found): what any check must do besides resolving.
void bareLinksStatAndRecords(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    std::vector<vantrel::Scan::Found> records;
    for (const auto& project : made.projects) {
      for (auto& link : vantrel::ProjectFile::links(project)) {
        std::string actual = link.path;
        records.push_back({.project = project,
                           .link = std::move(link),
                           .standing = vantrel::Standing::inside,
                           .actual = std::move(actual)});
      }
    }
    statEveryMedia(made);
    benchmark::DoNotOptimize(records);
  }
}

vantrel::Scan::Result check(const Folder& made, unsigned readers, benchmark::State& state) {
  vantrel::Scan scan(made.root);
  scan.readers = readers;
  auto result = scan.run();
  if (result.projects.size() != made.projects.size() || !result.unread.empty()) {
    state.SkipWithError("the check went wrong");
  }
  for (const auto& found : result.links) {
    if (found.standing != vantrel::Standing::inside) state.SkipWithError("a link was not found");
  }
  return result;
}

// A check until its result is there, as the user waits for it (freeUnmeasured).
void checkKept(const Folder& made, unsigned readers, benchmark::State& state) {
  auto result = check(made, readers, state);
  vantrel::bench::freeUnmeasured(state, result);
}

template <unsigned readers>
void scanRunOn(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) checkKept(made, readers, state);
}

// 4,000 projects in one check, and the same work as four checks of 1,000: a check's cost
// should grow with its size, no faster.
void scanRunOf4000(benchmark::State& state) {
  const Folder& made = manyFolder();
  for (auto _ : state) checkKept(made, 0, state);
}

void fourScanRunsOf1000(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) checkKept(made, 0, state);
  }
}

BENCHMARK(bareReadAndStat)->Apply(vantrel::bench::repeated);
BENCHMARK(bareLinksAndStat)->Apply(vantrel::bench::repeated);
BENCHMARK(bareLinksStatAndRecords)->Apply(vantrel::bench::repeated);
// The checks count the CPU time of all their threads: against the floor's, what working
// on several threads costs in all.
BENCHMARK(scanRunOn<1>)->Name("scanRunOn1")->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(scanRunOn<2>)->Name("scanRunOn2")->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(scanRunOn<4>)->Name("scanRunOn4")->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(scanRunOn<8>)->Name("scanRunOn8")->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(scanRunOf4000)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(fourScanRunsOf1000)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();

// Real and process CPU time of one call, in milliseconds.
struct Spent {
  double real;
  double cpu;
};

template <typename Work>
Spent spent(Work&& work) {
  const auto cpuNow = [] {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuNow();
  work();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          cpuNow() - cpuStart};
}

// The checks on 1, 2, 4 and 8 threads and the floor, each once a round, in an order that
// turns round by round; each round's ratios to that round's floor, and their medians and
// ranges over the rounds: the same statistic for the check and the floor, taken close
// together in time.
void sideBySide(int rounds) {
  const Folder& made = folder();
  const unsigned threads[] = {1, 2, 4, 8};
  constexpr std::size_t kSides = 5;  // the floor, then each thread count
  std::vector<std::vector<Spent>> times(kSides);
  std::vector<std::vector<Spent>> freeing(kSides);  // freeing each check's result
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t step = 0; step < kSides; ++step) {
      const std::size_t side = (step + static_cast<std::size_t>(round)) % kSides;
      if (side == 0) {
        times[0].push_back(spent([&] { linksAndStat(made); }));
      } else {
        vantrel::Scan::Result result;
        times[side].push_back(spent([&] {
          vantrel::Scan scan(made.root);
          scan.readers = threads[side - 1];
          result = scan.run();
          benchmark::DoNotOptimize(result);
        }));
        freeing[side].push_back(spent([&] { const auto gone = std::move(result); }));
      }
    }
  }
  std::printf("side by side, %d rounds (median [least..most] of each round's ratio to its floor):\n", rounds);
  const auto summary = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f [%.2f..%.2f]", median, values.front(), values.back());
    return std::string(text);
  };
  const double targets[] = {2.0, 1.0, 0.75, 0.5};
  for (std::size_t side = 1; side < kSides; ++side) {
    std::vector<double> real;
    std::vector<double> cpu;
    std::vector<double> realFreed;
    for (std::size_t round = 0; round < times[side].size(); ++round) {
      real.push_back(times[side][round].real / times[0][round].real);
      cpu.push_back(times[side][round].cpu / times[0][round].cpu);
      realFreed.push_back((times[side][round].real + freeing[side][round].real) / times[0][round].real);
    }
    std::printf(
        "  check on %u thread(s) / floor: %s in real time (target at most %.2f), %s in CPU time; %s in real "
        "time with its result freed\n",
        threads[side - 1], summary(real).c_str(), targets[side - 1], summary(cpu).c_str(), summary(realFreed).c_str());
  }
}

long maxResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// In the fresh process: one check of `root`, then the peak and the peak before it.
int peakOfCheck(const std::string& root) {
  const long before = maxResidentKiB();
  const auto result = vantrel::Scan(root).run();
  benchmark::DoNotOptimize(result);
  std::printf("%ld %ld %zu\n", before, maxResidentKiB(), result.links.size());
  return 0;
}

// Runs this program again for one check of the 4,000-project folder and prints its peak.
void reportPeak(const char* self) {
  const std::string flag = kPeakFlag + manyFolder().root;
  char* arguments[] = {const_cast<char*>(self), const_cast<char*>(flag.c_str()), nullptr};
  int pipe[2];
  if (::pipe(pipe) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  char text[256] = {};
  const ssize_t got = spawned == 0 ? ::read(pipe[0], text, sizeof text - 1) : -1;
  ::close(pipe[0]);
  if (spawned == 0) ::waitpid(child, nullptr, 0);
  long before = 0;
  long peak = 0;
  std::size_t links = 0;
  if (got <= 0 || std::sscanf(text, "%ld %ld %zu", &before, &peak, &links) != 3) {
    std::printf("peak memory of the %d-project check: not measured\n", kMany);
    return;
  }
  std::printf(
      "peak memory of the %d-project check (%zu links), a fresh process: %.1f MiB, %.1f MiB above its start "
      "(target under 100 MB, 95.4 MiB)\n",
      kMany, links, static_cast<double>(peak) / 1024.0, static_cast<double>(peak - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], kPeakFlag, std::strlen(kPeakFlag)) == 0) {
    return peakOfCheck(argv[1] + std::strlen(kPeakFlag));
  }
  // Keep freed memory for the next round, as a long-running application's heap does:
  // otherwise each round pays again for fresh pages, which some virtual machines make
  // very dear, and the comparison measures the machine instead of the check.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  reportPeak(argv[0]);
  sideBySide(15);
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"scanRunOn1", "bareLinksAndStat", 2.0},
                                        {"scanRunOn2", "bareLinksAndStat", 1.0},
                                        {"scanRunOn4", "bareLinksAndStat", 0.75},
                                        {"scanRunOn8", "bareLinksAndStat", 0.5},
                                        {"scanRunOf4000", "fourScanRunsOf1000", 1.1}});
}
