// A second search of other folders over a tree that did not change must cost close to a
// bare walk of the tree: no project is opened again. Compared with a plain walk of the
// same tree (the folder check's walker, which neither stats nor opens anything).
//
// A first search of 1,000 real (gzip-compressed Premiere) projects on 1, 2, 4 and 8
// reading threads, against the single-threaded floor of reading every project's links.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "bench/RatioReporter.h"
#include "core/check/FolderWalk.h"
#include "core/check/Others.h"
#include "core/formats/ProjectFile.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace {

using vantrel::Link;
using vantrel::Others;
using vantrel::testing::FolderBuilder;
using vantrel::testing::StandInFormats;

constexpr int kFolders = 50;
constexpr int kPerFolder = 20;  // 1,000 projects
constexpr int kMedia = 200;

// 1,000 stand-in projects in 50 job folders, each with a few other files beside them and
// four media links: absolute, through a symbolic link, relative and a Windows path.
struct Tree {
  Tree() {
    for (int m = 0; m < kMedia; ++m) disk.file("Media/clip" + std::to_string(m) + ".mov");
    disk.symlink("Shortcut", disk / "Media");
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = "Work/Job " + std::to_string(f);
      for (int p = 0; p < kPerFolder; ++p) {
        const int m = (f * kPerFolder + p) % kMedia;
        const std::string clip = "clip" + std::to_string(m) + ".mov";
        disk.project(folder + "/Edit " + std::to_string(p) + (p % 2 == 0 ? ".prproj" : ".aep"),
                     {Link(disk / ("Media/" + clip), Link::Use::media, Link::Entry::file),
                      Link(disk / ("Shortcut/" + clip), Link::Use::media, Link::Entry::file),
                      Link("../../Media/" + clip, Link::Use::media, Link::Entry::file),
                      Link("C:\\Media\\" + clip, Link::Use::media, Link::Entry::file)});
        disk.file(folder + "/Notes " + std::to_string(p) + ".txt", "notes");
        disk.file(folder + "/Renders/out " + std::to_string(p) + ".mov", "render");
      }
    }
    index.add(disk / "Work");
    const StandInFormats formats;
    index.search(nullptr, nullptr);  // the first search (a form of its own, for profilers)
  }

  FolderBuilder disk;
  Others index;
};

Tree& tree() {
  static const std::unique_ptr<Tree> made = std::make_unique<Tree>();
  return *made;
}

// One walk of the tree, calling `visit` for every item.
template <typename Visit>
void walkTree(Tree& t, const std::vector<vantrel::Mount>& mounts, Visit&& visit) {
  vantrel::FolderWalk::run(
      t.disk / "Work", [&](const vantrel::FolderWalk::Item& item) { return visit(item), true; }, nullptr, mounts);
}

void plainWalk(benchmark::State& state) {
  Tree& t = tree();
  const auto mounts = vantrel::Mounts::table();
  for (auto _ : state) {
    std::int64_t items = 0;
    walkTree(t, mounts, [&](const vantrel::FolderWalk::Item&) { ++items; });
    benchmark::DoNotOptimize(items);
  }
}

// The least a search must do: the same walk, plus one look (is it a link, its size and
// date) at each file named like a project, inside the folder the walk holds open.
void walkAndLook(benchmark::State& state) {
  Tree& t = tree();
  const auto mounts = vantrel::Mounts::table();
  for (auto _ : state) {
    std::int64_t bytes = 0;
    walkTree(t, mounts, [&](const vantrel::FolderWalk::Item& item) {
      struct stat status {};
      const bool project = item.name.ends_with(".prproj") || item.name.ends_with(".aep");
      if (project && vantrel::FolderWalk::status(item, status)) bytes += status.st_size;
    });
    benchmark::DoNotOptimize(bytes);
  }
}

void secondSearch(benchmark::State& state) {
  Tree& t = tree();
  const StandInFormats formats;  // only while the stand-in tree is searched
  const std::int64_t reads = StandInFormats::reads();
  for (auto _ : state) {
    t.index.search();
    benchmark::DoNotOptimize(t.index.projects.size());
  }
  if (StandInFormats::reads() != reads) state.SkipWithError("an unchanged project was read again");
  if (t.index.projects.size() != kFolders * kPerFolder) state.SkipWithError("wrong number of projects");
}

// For scale: a first search, which reads every project, on as many reading threads as
// the argument says (the walk and the index stay on the caller's thread).
void firstSearch(benchmark::State& state) {
  Tree& t = tree();
  const StandInFormats formats;
  const auto readers = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    Others fresh;
    fresh.add(t.disk / "Work");
    fresh.search(nullptr, nullptr, {}, readers);
    benchmark::DoNotOptimize(fresh.projects.size());
  }
}

using vantrel::testing::CheckFolder;

const CheckFolder& premiereFolder() {
  static const std::unique_ptr<CheckFolder> made = CheckFolder::make({.projects = 1000, .links = 100});
  return *made;
}

// The floor: every project's links through the front door, one after the other.
void readEveryPremiere(benchmark::State& state) {
  const CheckFolder& made = premiereFolder();
  for (auto _ : state) {
    for (const auto& project : made.projects) benchmark::DoNotOptimize(vantrel::ProjectFile::links(project));
  }
}

template <unsigned readers>
void firstSearchOfPremiere(benchmark::State& state) {
  const CheckFolder& made = premiereFolder();
  for (auto _ : state) {
    Others fresh;
    fresh.add(made.root);
    fresh.search(nullptr, nullptr, {}, readers);
    if (fresh.projects.size() != made.projects.size() || fresh.unread() != 0)
      state.SkipWithError("a project went wrong");
  }
}

BENCHMARK(plainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(walkAndLook)->Unit(benchmark::kMillisecond);
BENCHMARK(secondSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(firstSearch)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readEveryPremiere)->Apply(vantrel::bench::repeated)->UseRealTime();
BENCHMARK_TEMPLATE(firstSearchOfPremiere, 1)->Apply(vantrel::bench::repeated)->UseRealTime();
BENCHMARK_TEMPLATE(firstSearchOfPremiere, 2)->Apply(vantrel::bench::repeated)->UseRealTime();
BENCHMARK_TEMPLATE(firstSearchOfPremiere, 4)->Apply(vantrel::bench::repeated)->UseRealTime();
BENCHMARK_TEMPLATE(firstSearchOfPremiere, 8)->Apply(vantrel::bench::repeated)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"firstSearchOfPremiere<1>", "readEveryPremiere", 0},
                                        {"firstSearchOfPremiere<2>", "readEveryPremiere", 0},
                                        {"firstSearchOfPremiere<4>", "readEveryPremiere", 0},
                                        {"firstSearchOfPremiere<8>", "readEveryPremiere", 0}});
}
