// The list of recent checks at its largest: four reports of 4,000 projects linking 100
// files each (most inside the checked folder, a tenth missing from a drive, some in stock
// folders elsewhere), written to a recent.json on disk. Measures reading it as the
// application does at launch (RecentStore::load: the scans read, their reports built) and
// the scans alone, against the reference, a bare simdjson parse of the same file into its
// DOM; and writing it (RecentStore::write). The DOM way the list was read and written
// before (json::parseStored and Scan::Result::fromJson; to_json and json::dumpStored) is
// measured beside them. Each prints the peak memory one run adds, taken in a fresh process.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/state/RecentStore.h"
#include "bench/FreshPeak.h"
#include "bench/RatioReporter.h"
#include "core/check/Result.h"
#include "core/check/ScanJson.h"
#include "core/files/StoreAside.h"
#include "core/platform/Json.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

constexpr int kReports = 4;
constexpr int kProjects = 4000;
constexpr int kLinksPerProject = 100;

Scan::Result bigScan(int number) {
  Scan::Result scan;
  scan.root = "/Users/ann/Jobs/Client " + std::to_string(number) + "/Spring Campaign";
  for (int p = 0; p < kProjects; ++p) {
    const std::string project = scan.root + "/Edits/Week " + std::to_string(p / 100) + "/Edit " +
                                std::to_string(p) + (p % 3 == 0 ? ".aep" : ".prproj");
    scan.projects.push_back(project);
    for (int l = 0; l < kLinksPerProject; ++l) {
      const std::string file = "A" + std::to_string(p % 90) + "_C" + std::to_string(l) + "_2026" + ".mov";
      Scan::Found found{.project = project, .link = Link("", Link::Use::media, Link::Entry::file)};
      if (l % 10 == 0) {
        found.link = Link("/Volumes/Media/Spring/Shoot " + std::to_string(p % 40) + "/" + file, Link::Use::media,
                          Link::Entry::file);
        found.standing = Standing::missing;
      } else if (l % 10 == 1) {
        const std::string path = "/Volumes/Stock/Library " + std::to_string(p % 25) + "/" + file;
        found.link = Link(path, Link::Use::media, Link::Entry::file);
        found.standing = Standing::elsewhere;
        found.actual = path;
      } else {
        const std::string path = scan.root + "/Footage/Day " + std::to_string(p % 60) + "/Card " +
                                 std::to_string(l % 4) + "/" + file;
        found.link = Link(path, Link::Use::media, Link::Entry::file, 4, 3);
        found.standing = Standing::inside;
        found.actual = path;
        found.stays = true;
      }
      scan.links.push_back(std::move(found));
    }
  }
  scan.unread[scan.root + "/Edits/Old.aep"] = "This project is damaged.";
  return scan;
}

const std::vector<Report>& bigReports() {
  static const std::vector<Report> reports = [] {
    std::vector<Report> made;
    for (int n = 0; n < kReports; ++n) {
      made.emplace_back(bigScan(n));
      made.back().checked = 787'000'000.0 + n * 3600.25;
    }
    return made;
  }();
  return reports;
}

const testing::TempDir& folder() {
  static const testing::TempDir dir;
  return dir;
}

// The list on disk, written once.
const std::string& storePath() {
  static const std::string path = [] {
    const std::string made = folder() / "recent.json";
    RecentStore::write(made, bigReports(), stores::Found::nothing);
    return made;
  }();
  return path;
}

// The way the list was read before: the DOM, then the records from it.
std::vector<Report> domLoad(const std::string& file) {
  const auto reading = stores::readStore(file);
  const json::Json list = json::parseStored(reading.text);
  std::vector<Report> reports;
  for (const auto& element : list) {
    Report report(Scan::Result::fromJson(json::field(element, "scan")));
    report.checked = json::requireNumber(element, "checked");
    reports.push_back(std::move(report));
  }
  return reports;
}

void domWrite(const std::string& file, const std::vector<Report>& reports) {
  json::Json list = json::Json::array();
  for (const auto& report : reports) list.push_back({{"checked", report.checked}, {"scan", *report.scan}});
  const std::string text = json::dumpStored(list);
  SafeFiles::storeWhole(file, view(text));
}

std::size_t simdjsonParse(const std::string& file) {
  const FileBytes bytes = SafeFiles::readWholePadded(file, simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(bytes.data(), bytes.size(), false).get(root) != simdjson::SUCCESS) return 0;
  simdjson::dom::array list;
  if (root.get_array().get(list) != simdjson::SUCCESS) return 0;
  return list.size();
}

std::size_t scansOnly(const std::string& file) {
  const auto reading = stores::readStorePadded(file, ScanJson::kPadding);
  return ScanJson::readList({reinterpret_cast<const char*>(reading.bytes.data()), reading.bytes.size()}).size();
}


// Run as a fresh process of this program: what one run of `how` adds to the process's
// peak resident memory, in KiB. The reports to write are made first, and not counted.
int measurePeak(const std::string& how, const std::string& file) {
  std::size_t kept = 0;
  const bool writes = how == "write" || how == "domWrite";
  if (writes) kept = bigReports().size();
  const long before = bench::maxResidentKiB();
  if (how == "load") kept = RecentStore::load(file).reports.size();
  if (how == "domLoad") kept = domLoad(file).size();
  if (how == "scans") kept = scansOnly(file);
  if (how == "simdjson") kept = simdjsonParse(file);
  if (how == "write") RecentStore::write(folder() / "written.json", bigReports(), stores::Found::nothing);
  if (how == "domWrite") domWrite(folder() / "written.json", bigReports());
  const long after = bench::maxResidentKiB();
  std::printf("%ld %zu\n", after - before, kept);
  return 0;
}

// The peak above baseline of one run in a fresh process, in MiB; -1 when it fails.
double peakInFreshProcess(const char* how) {
  const long kib = bench::peakKiBInFreshProcess("recent_read", how, storePath());
  return kib < 0 ? -1 : static_cast<double>(kib) / 1024.0;
}

// The peak of `how`, measured once for all its repetitions, and the size of the file.
void counted(benchmark::State& state, const char* how) {
  static std::map<std::string, double> peaks;
  if (!peaks.contains(how)) peaks[how] = peakInFreshProcess(how);
  state.counters["peak_MiB"] = peaks[how];
  state.counters["file_MB"] = static_cast<double>(stores::readStorePadded(storePath(), 0).bytes.size()) / 1e6;
}

void BM_SimdjsonParse(benchmark::State& state) {
  for (auto _ : state) {
    if (simdjsonParse(storePath()) != kReports) state.SkipWithError("the list did not parse");
  }
  counted(state, "simdjson");
}

void BM_RecentLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto stored = RecentStore::load(storePath());
    if (stored.reports.size() != kReports) state.SkipWithError("the list did not read");
  }
  counted(state, "load");
}

void BM_ScansRead(benchmark::State& state) {
  for (auto _ : state) {
    if (scansOnly(storePath()) != kReports) state.SkipWithError("the list did not read");
  }
  counted(state, "scans");
}

void BM_DomLoad(benchmark::State& state) {
  for (auto _ : state) {
    if (domLoad(storePath()).size() != kReports) state.SkipWithError("the list did not read");
  }
  counted(state, "domLoad");
}

void BM_RecentWrite(benchmark::State& state) {
  const auto& reports = bigReports();
  for (auto _ : state) RecentStore::write(folder() / "written.json", reports, stores::Found::nothing);
  counted(state, "write");
}

void BM_DomWrite(benchmark::State& state) {
  const auto& reports = bigReports();
  for (auto _ : state) domWrite(folder() / "written.json", reports);
  counted(state, "domWrite");
}

// Each run takes seconds: a few, one at a time.
void few(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
}

BENCHMARK(BM_SimdjsonParse)->Apply(few);
BENCHMARK(BM_RecentLoad)->Apply(few);
BENCHMARK(BM_ScansRead)->Apply(few);
BENCHMARK(BM_DomLoad)->Apply(few);
BENCHMARK(BM_RecentWrite)->Apply(few);
BENCHMARK(BM_DomWrite)->Apply(few);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return vantrel::measurePeak(argv[2], argv[3]);
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"BM_RecentLoad", "BM_SimdjsonParse", 2.0},
                                        {"BM_ScansRead", "BM_SimdjsonParse", 0},
                                        {"BM_DomLoad", "BM_SimdjsonParse", 0},
                                        {"BM_RecentWrite", "BM_DomWrite", 0}});
}
