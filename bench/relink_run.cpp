// A relink run that writes relinked copies beside 200 Premiere projects of about 1 MB
// each (gzip, 100 links, about 30 % of them found again through a moved-folder rule) and
// adds its records to relinked.json, against the same copies written with the same maps
// by ProjectFile::relink alone, in the same run. What the run adds of its own (reading
// each project's links first, the content sums, the verify of each copy, the marks and
// the records) should cost at most twice the bare relinks: the run at most three times
// their time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/RatioReporter.h"
#include "core/check/Result.h"
#include "core/formats/ProjectFile.h"
#include "core/relink/Relink.h"
#include "tests/support/CheckFolder.h"

namespace {

constexpr int kProjects = 200;

struct Job {
  std::unique_ptr<vantrel::testing::CheckFolder> folder;
  std::unique_ptr<vantrel::Relink> plan;
  std::string store;
};

const Job& job() {
  static const std::unique_ptr<Job> made = [] {
    auto out = std::make_unique<Job>();
    const vantrel::testing::CheckFolder::Shape shape{
        .projects = kProjects, .links = 100, .reels = 20, .missingPercent = 30, .fillerKiB = 4800};
    out->folder = vantrel::testing::CheckFolder::make(shape);
    for (int clip = 0; clip < shape.reels * shape.clipsPerReel; ++clip) {
      out->folder->disk.file("Recovered/" + vantrel::testing::CheckFolder::clipPath(clip, shape, true), "found again");
    }
    vantrel::Relink::Options options;
    options.rules = {{"/Volumes/Old Drive", out->folder->disk / "Recovered"}};
    out->plan = std::make_unique<vantrel::Relink>(vantrel::Scan(out->folder->root).run(), options);
    out->store = out->folder->disk / "Data/relinked.json";
    std::uintmax_t bytes = 0;
    for (const auto& project : out->folder->projects) bytes += std::filesystem::file_size(project);
    std::printf("%zu projects to write, %.2f MB each on average\n", out->plan->writes().size(),
                static_cast<double>(bytes) / kProjects / 1e6);
    return out;
  }();
  return *made;
}

void removeCopies(const Job& made) {
  for (const auto& project : made.plan->writes()) std::filesystem::remove(project.to);
  std::filesystem::remove_all(std::filesystem::path(made.store).parent_path());
}

void bareRelinks(benchmark::State& state) {
  const Job& made = job();
  const auto writes = made.plan->writes();
  for (auto _ : state) {
    for (const auto& project : writes) {
      vantrel::ProjectFile::relink(project.from, project.to, [&project](const std::string& path) {
        const auto entry = project.map.find(path);
        return entry == project.map.end() ? std::nullopt : std::optional(entry->second);
      });
    }
    state.PauseTiming();
    removeCopies(made);
    state.ResumeTiming();
  }
}

void relinkRun(benchmark::State& state) {
  const Job& made = job();
  for (auto _ : state) {
    const auto done = made.plan->run();
    vantrel::Relink::Record::add(done.made, made.store);
    state.PauseTiming();
    if (done.made.size() != kProjects || !done.failed.empty() || !done.gaps.empty()) {
      state.SkipWithError("the run went wrong");
    }
    removeCopies(made);
    state.ResumeTiming();
  }
}

void settings(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
}

BENCHMARK(bareRelinks)->Apply(settings);
BENCHMARK(relinkRun)->Apply(settings);

}  // namespace

int main(int argc, char** argv) { return vantrel::bench::runWithRatio(argc, argv, "relinkRun", "bareRelinks", 3.0); }
