// A whole check of a large folder against the least any check must do: read every
// project file once and look at every linked media file once.
//
// The folder: 1,000 gzip-compressed Premiere projects in Projects/, each with 100 links
// picked at random among 5,000 media files in 50 reels under Footage/. Half of the links still hold the files' present
// paths; the other half hold the paths of the Mac the folder came from, so they are found
// through Premiere's relative location and the same-named file beside it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "core/check/Result.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/CheckFolder.h"

namespace {

constexpr int kProjects = 1000;

using Folder = vantrel::testing::CheckFolder;

const Folder& folder() {
  static const std::unique_ptr<Folder> made = Folder::make({.projects = kProjects, .links = 100});
  return *made;
}

void statEveryMedia(const Folder& made) {
  for (const auto& file : made.media) {
    struct stat status {};
    benchmark::DoNotOptimize(::stat(file.c_str(), &status));
  }
}

// The reference: every project's bytes read once, every media file looked at once.
void bareReadAndStat(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    for (const auto& project : made.projects) benchmark::DoNotOptimize(vantrel::SafeFiles::readWhole(project));
    statEveryMedia(made);
  }
}

// The same with every project's links read through the front door instead of its bytes.
void bareLinksAndStat(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    for (const auto& project : made.projects) benchmark::DoNotOptimize(vantrel::ProjectFile::links(project));
    statEveryMedia(made);
  }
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
        records.push_back({.project = project, .link = std::move(link), .standing = vantrel::Standing::inside, .actual = std::move(actual)});
      }
    }
    statEveryMedia(made);
    benchmark::DoNotOptimize(records);
  }
}

void scanRun(benchmark::State& state) {
  const Folder& made = folder();
  for (auto _ : state) {
    const auto result = vantrel::Scan(made.root).run();
    if (result.projects.size() != kProjects || !result.unread.empty()) state.SkipWithError("the check went wrong");
    std::int64_t inside = 0;
    for (const auto& found : result.links) inside += found.standing == vantrel::Standing::inside;
    if (inside != static_cast<std::int64_t>(result.links.size())) state.SkipWithError("a link was not found");
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(bareReadAndStat)->Unit(benchmark::kMillisecond);
BENCHMARK(bareLinksAndStat)->Unit(benchmark::kMillisecond);
BENCHMARK(bareLinksStatAndRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(scanRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory for the next round, as a long-running application's heap does:
  // otherwise each round pays again for fresh pages, which some virtual machines make
  // very dear, and the comparison measures the machine instead of the check.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
