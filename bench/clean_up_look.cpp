// The Clean Up look over a folder of 200 Photoshop originals of 1 MB, each with its
// relinked copy, against a plain program's SHA-256 sums of the same 400 files (OpenSSL's,
// as the look's). The look scans the folder (reading every project) and sums each
// original and copy once, so the sums are most of its work. Both start with the files
// out of the cache and read them from the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "bench/BigFile.h"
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

// Leaves nothing of the files in memory, so that the next reads come from the disk: the
// look drops what it has summed, and a project put away is rarely one opened lately.
void forgetCached(const std::vector<std::string>& files) {
  for (const auto& file : files) vantrel::bench::BigFile::dropCached(file);
}

void cleanUpLook(benchmark::State& state) {
  auto& folder = job();
  for (auto _ : state) {
    state.PauseTiming();
    forgetCached(folder.files);
    state.ResumeTiming();
    const auto facts = CleanUp::look(folder.root, folder.records, {}, Others());
    if (facts.all.size() != kOriginals || !facts.all.front().faults.empty()) state.SkipWithError("a wrong look");
    benchmark::DoNotOptimize(facts);
  }
}

// What a plain program does for the same sums: each file opened, read from start to end
// in large reads with the kernel told it is read in order, through OpenSSL's SHA-256.
void plainSumsOfTheFiles(benchmark::State& state) {
  auto& folder = job();
  std::vector<unsigned char> chunk(4'194'304);
  for (auto _ : state) {
    state.PauseTiming();
    forgetCached(folder.files);
    state.ResumeTiming();
    for (const auto& file : folder.files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        state.SkipWithError("a file would not open");
        break;
      }
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      EVP_MD_CTX* context = EVP_MD_CTX_new();
      EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
      for (ssize_t got = 0; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(got));
      }
      std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
      unsigned int length = 0;
      EVP_DigestFinal_ex(context, digest.data(), &length);
      EVP_MD_CTX_free(context);
      ::close(fd);
      benchmark::DoNotOptimize(digest);
    }
  }
}

// The look scans and sums on several threads: its CPU time is the whole process's.
void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(9)
      ->ReportAggregatesOnly()
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

BENCHMARK(cleanUpLook)->Apply(settings);
BENCHMARK(plainSumsOfTheFiles)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatio(argc, argv, "cleanUpLook", "plainSumsOfTheFiles", 1.3);
}
