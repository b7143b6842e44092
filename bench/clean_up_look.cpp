// The Clean Up look over a folder of 200 Photoshop originals of 1 MB, each with its
// relinked copy, against `sha256sum` of the same 400 files. The look scans the folder
// (reading every project) and sums each original and copy once, so the sums are most of
// its work. Both read the files from the cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "bench/RatioReporter.h"
#include "core/cleanup/CleanUp.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/PsdBuilder.h"

namespace {

using namespace vantrel;

constexpr int kOriginals = 200;

struct Job {
  testing::FolderBuilder disk;
  std::string root;
  std::vector<Relink::Record> records;
  std::vector<std::string> files;  // the originals and their copies

  Job() {
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
    root = disk.folder("Job");
    for (int i = 0; i < kOriginals; ++i) {
      const std::string n = std::to_string(i);
      disk.file("Job/Media/m" + n + ".png");
      testing::psd::Document poster;
      poster.width = 592;  // 592 × 592 × 3 channels: just over 1 MB of merged image
      poster.height = 592;
      poster.fill = static_cast<std::uint8_t>(i);
      poster.blocks = {testing::psd::Block{
          "lnk2", testing::psd::linkedFile({.fullPath = "/Old/Media/m" + n + ".png", .name = "m" + n + ".png"})}};
      disk.file("Job/Design/" + n + "/Poster.psd", asText(testing::psd::build(poster).bytes));
    }
    Relink::Options options;
    options.rules = {{"/Old", root}};
    records = Relink(Scan(root).run(), options).run().made;
    if (records.size() != kOriginals) throw std::runtime_error("the relink wrote " + std::to_string(records.size()));
    for (const auto& record : records) {
      files.push_back(record.from);
      files.push_back(record.to);
    }
  }
};

Job& job() {
  static const auto made = std::make_unique<Job>();
  return *made;
}

void cleanUpLook(benchmark::State& state) {
  auto& folder = job();
  for (auto _ : state) {
    const auto facts = CleanUp::look(folder.root, folder.records, {}, Others());
    if (facts.all.size() != kOriginals || !facts.all.front().faults.empty()) state.SkipWithError("a wrong look");
    benchmark::DoNotOptimize(facts);
  }
}

// sha256sum over the 400 files, its output thrown away.
void sha256sumOfTheFiles(benchmark::State& state) {
  auto& folder = job();
  std::vector<char*> arguments;
  std::string program = "sha256sum";
  arguments.push_back(program.data());
  for (auto& file : folder.files) arguments.push_back(file.data());
  arguments.push_back(nullptr);
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execvp("sha256sum", arguments.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sha256sum failed");
  }
}

void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(cleanUpLook)->Apply(settings);
BENCHMARK(sha256sumOfTheFiles)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatio(argc, argv, "cleanUpLook", "sha256sumOfTheFiles", 1.3);
}
