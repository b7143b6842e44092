// Relink's look-up and planner at the sizes users have, each against the least that the
// same answer costs, in the same run.
//
// look: a drive of 200,000 files in 5,000 folders (50 shoots of 100 days, 40 files each)
// searched for the 2,000 missing files of a check (about half of them are on it, one more
// is a UDIM texture set); the reference walks the same tree with getdents64 alone, no stat,
// keeping nothing. folderWalk shows how much of the look is the check's shared walker.
//
// relinkInit: the plan for a check of 1,000 Premiere projects with 100 links each, 30 %
// of them missing and found again through a moved-folder rule; the reference is the
// check of the same folder, which a plan always follows. The planner shares each
// project's tables and each missing file's search over every core (Options::threads).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "bench/CheckAgain.h"
#include "bench/RatioReporter.h"
#include "core/check/FolderWalk.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Mounts.h"
#include "core/platform/SafeFiles.h"
#include "core/relink/Relink.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace {

constexpr int kShoots = 50;
constexpr int kDays = 100;
constexpr int kFilesPerFolder = 40;
constexpr int kWanted = 2000;

struct Drive {
  vantrel::testing::FolderBuilder disk;
  std::string root;
  vantrel::Scan::Result scan;
  std::size_t present = 0;  // wanted names that are on the drive
};

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + path);
  ::close(fd);
}

const Drive& drive() {
  static const std::unique_ptr<Drive> made = [] {
    auto out = std::make_unique<Drive>();
    out->root = out->disk.folder("Drive");
    int file = 0;
    char name[96];
    for (int shoot = 0; shoot < kShoots; ++shoot) {
      for (int day = 0; day < kDays; ++day) {
        std::snprintf(name, sizeof name, "/Shoot %02d/Day %03d", shoot, day);
        const std::string folder = out->root + name;
        vantrel::SafeFiles::makeFolders(folder, 0755);
        for (int at = 0; at < kFilesPerFolder; ++at, ++file) {
          if (day == 0 && at < 4) {
            std::snprintf(name, sizeof name, "/wood_%d.exr", 1001 + at);  // a tile set in each shoot
          } else {
            std::snprintf(name, sizeof name, "/clip %06d.mov", file);
          }
          touch(folder + name);
        }
      }
    }
    out->scan.root = "/Job";
    out->scan.projects = {"/Job/Edit.prproj"};
    for (int at = 0; at < kWanted; ++at) {
      // Every other one lies beyond the last file of the drive; a few fall on the tiles.
      const int clip = at % 2 == 0 ? at * 97 : 300'000 + at;
      out->present += clip < file && clip % (kDays * kFilesPerFolder) >= 4;
      std::snprintf(name, sizeof name, "/Volumes/Old/Clip %06d.MOV", clip);
      out->scan.links.push_back(vantrel::testing::found("/Job/Edit.prproj", name, vantrel::Standing::missing));
    }
    out->scan.links.push_back(
        vantrel::testing::found("/Job/Edit.prproj", "/Volumes/Old/tex/wood_<UDIM>.exr", vantrel::Standing::driveOff));
    return out;
  }();
  return *made;
}

// Lists a folder and everything below it with getdents64, the least any walk must do.
std::int64_t bareWalk(int fd, std::vector<char>& buffer) {
  std::int64_t count = 0;
  std::vector<std::string> folders;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      ++count;
      if (entry->d_type == DT_DIR) folders.emplace_back(entry->d_name);
    }
  }
  for (const auto& folder : folders) {
    const int child = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (child < 0) continue;
    count += bareWalk(child, buffer);
    ::close(child);
  }
  return count;
}

void bareWalk(benchmark::State& state) {
  const Drive& made = drive();
  std::vector<char> buffer(32 * 1024);
  for (auto _ : state) {
    const int fd = ::open(made.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::int64_t count = bareWalk(fd, buffer);
    ::close(fd);
    if (count != kShoots * kDays * (kFilesPerFolder + 1) + kShoots) state.SkipWithError("the walk went wrong");
  }
}

// The check's own walker with nothing to do per item: the part of the look's time that
// the shared walk (sorted entries, whole paths, no pseudo file systems) takes.
void folderWalk(benchmark::State& state) {
  const Drive& made = drive();
  for (auto _ : state) {
    std::int64_t count = 0;
    vantrel::FolderWalk::run(
        made.root, [&count](const vantrel::FolderWalk::Item&) { return ++count > 0; }, {}, vantrel::Mounts::table());
    benchmark::DoNotOptimize(count);
  }
}

void look(benchmark::State& state) {
  const Drive& made = drive();
  for (auto _ : state) {
    std::int64_t looked = 0;
    const auto places = vantrel::Relink::look(made.root, made.scan, [&looked](std::int64_t count) { looked = count; });
    // The clips on the drive, and one candidate per shoot for the tiles.
    if (places.size() != made.present + 1 || places.at("wood_<udim>.exr").size() != kShoots) {
      state.SkipWithError("the look went wrong");
    }
    benchmark::DoNotOptimize(places);
    benchmark::DoNotOptimize(looked);
  }
}

struct Check {
  std::unique_ptr<vantrel::testing::CheckFolder> folder;
  vantrel::Scan::Result scan;
  vantrel::Relink::Options options;
};

const Check& check() {
  static const std::unique_ptr<Check> made = [] {
    auto out = std::make_unique<Check>();
    const vantrel::testing::CheckFolder::Shape shape{.missingPercent = 30};
    out->folder = vantrel::testing::CheckFolder::make(shape);
    for (int clip = 0; clip < shape.reels * shape.clipsPerReel; ++clip) {
      out->folder->disk.file("Recovered/" + vantrel::testing::CheckFolder::clipPath(clip, shape, true), "found again");
    }
    out->scan = vantrel::Scan(out->folder->root).run();
    out->options.rules = {{"/Volumes/Old Drive", out->folder->disk / "Recovered"}};
    return out;
  }();
  return *made;
}

void relinkInit(benchmark::State& state) {
  const Check& made = check();
  for (auto _ : state) {
    vantrel::Relink plan(made.scan, made.options);
    const auto writing = std::count_if(plan.projects.begin(), plan.projects.end(),
                                       [](const vantrel::Relink::Project& project) { return project.files > 0; });
    if (plan.groups.size() != 1 || !plan.lost.empty() || writing != std::ssize(made.folder->projects)) {
      state.SkipWithError("the plan went wrong");
    }
    vantrel::bench::freeUnmeasured(state, plan);
  }
}

void scanRun(benchmark::State& state) {
  const Check& made = check();
  vantrel::bench::checkAgain(state, made.folder->root, made.scan.links.size());
}

BENCHMARK(bareWalk)->Apply(vantrel::bench::repeated);
BENCHMARK(folderWalk)->Apply(vantrel::bench::repeated);
BENCHMARK(look)->Apply(vantrel::bench::repeated);
BENCHMARK(scanRun)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(relinkInit)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // As in scan_run: keep freed memory for the next round, as a long-running application does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return vantrel::bench::runWithRatios(argc, argv, {{"look", "bareWalk", 1.5}, {"relinkInit", "scanRun", 0.5}});
}
