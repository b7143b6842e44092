// A collect next to the projects of 2 GB of media (400 files of 5 MB, 20 Premiere
// projects in their own folders linking 20 files each from a media folder outside the
// checked folder), against the floor of the same copies in the same run: each file read
// in 4 MiB chunks through SHA-256, written, fsynced, read back once past the cache
// through SHA-256 and compared. Also against `cp -r` and `sync` of the same files, which
// proves nothing. Every run starts with the media out of the cache and ends with the
// copies removed (untimed). The run should cost at most 1.2 times the floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bench/BigFile.h"
#include "bench/ProvedCopy.h"
#include "bench/RatioReporter.h"
#include "core/collect/Collect.h"
#include "core/files/Digest.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileHandle.h"
#include "tests/support/CollectPlans.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjects = 20;
constexpr int kClips = 20;  // per project
constexpr std::int64_t kClipBytes = 5'000'000;

struct Job {
  vantrel::testing::TempDir dir;
  std::string root;
  std::vector<std::pair<std::string, std::string>> copies;  // the media: (from, to)
  std::unique_ptr<vantrel::Collect> plan;
};

void writeClip(const std::string& path, std::uint64_t seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + path);
  vantrel::Bytes bytes(static_cast<std::size_t>(kClipBytes));
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {  // xorshift: the same files on every run
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    for (int b = 0; b < 8; ++b) bytes[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(seed >> (8 * b));
  }
  vantrel::FileCopy::writeAll(fd, bytes, path);
  ::fsync(fd);
  ::close(fd);
}

std::string reel(int project) { return "Reel " + std::to_string(project + 1); }

const Job& job() {
  static const std::unique_ptr<Job> made = [] {
    auto out = std::make_unique<Job>();
    out->root = out->dir / "Shoot";
    out->plan = std::make_unique<vantrel::Collect>(out->root, out->root, vantrel::Collect::Options{});
    for (int project = 0; project < kProjects; ++project) {
      const std::string media = out->dir / ("Media/" + reel(project));
      const std::string folder = out->root + "/" + reel(project);
      fs::create_directories(media);
      fs::create_directories(folder);
      vantrel::testing::PremiereBuilder edit;
      std::map<std::string, std::string> map;
      for (int clip = 0; clip < kClips; ++clip) {
        const std::string name = "A" + std::to_string(project * kClips + clip + 1) + ".mov";
        const std::string from = media + "/" + name;
        writeClip(from, 88172645463325252u + static_cast<std::uint64_t>(project * kClips + clip));
        vantrel::bench::BigFile::dropCached(from);
        edit.clip(from, "../../Media/" + reel(project) + "/" + name);
        map[from] = folder + "/(Footage)/" + name;
        out->copies.emplace_back(from, map[from]);
      }
      const std::string project_ = folder + "/" + reel(project) + ".prproj";
      const vantrel::Bytes bytes = edit.gzip();
      std::ofstream(project_, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      vantrel::testing::planProject(*out->plan, project_, folder + "/" + reel(project) + "_collected.prproj", map);
    }
    std::printf("%zu media copies, %.2f GB, for %d projects\n", out->plan->copies.size(),
                static_cast<double>(out->plan->bytes()) / 1e9, kProjects);
    return out;
  }();
  return *made;
}

void reset(const Job& made) {
  for (int project = 0; project < kProjects; ++project) {
    const std::string folder = made.root + "/" + reel(project);
    fs::remove_all(folder + "/(Footage)");
    fs::remove(folder + "/" + reel(project) + "_collected.prproj");
  }
  for (const auto& [from, to] : made.copies) vantrel::bench::BigFile::dropCached(from);
  ::sync();
}

void plainCopy(const std::string& from, const std::string& to) { vantrel::bench::plainProvedCopy(from, to); }

template <typename Work>
void measure(benchmark::State& state, Work work) {
  const Job& made = job();
  for (auto _ : state) {
    state.PauseTiming();
    reset(made);
    state.ResumeTiming();
    work(made);
  }
  reset(made);
  state.SetBytesProcessed(state.iterations() * made.plan->bytes());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void collectRun(benchmark::State& state) {
  measure(state, [](const Job& made) {
    const auto notes = made.plan->run();
    if (!notes.empty()) throw std::runtime_error("unexpected note: " + notes.front());
  });
}

void plainCopies(benchmark::State& state) {
  measure(state, [](const Job& made) {
    for (const auto& [from, to] : made.copies) {
      fs::create_directories(fs::path(to).parent_path());
      plainCopy(from, to);
    }
  });
}

void copyAndSync(benchmark::State& state) {
  measure(state, [](const Job& made) {
    // Our own temporary paths, quoted; nothing from outside goes into the command.
    std::string command;
    for (int project = 0; project < kProjects; ++project) {
      command += "cp -r '" + made.dir.path() + "/Media/" + reel(project) + "' '" + made.root + "/" + reel(project) +
                 "/(Footage)' && ";
    }
    command += "sync";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
  });
}

void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(collectRun)->Apply(settings);
BENCHMARK(plainCopies)->Apply(settings);
BENCHMARK(copyAndSync)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  // The copy that proves nothing is shown for comparison only: no target.
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"collectRun", "plainCopies", 1.2}, {"collectRun", "copyAndSync", 0}});
}
