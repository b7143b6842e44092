// The links of a large document, read through the front door from a file on disk, against
// one pread(2) of the file's first MiB. The layers' image data and the merged image are
// passed over, so reading the links should cost at most 10 times that pread and hold less
// than 16 MB above the process's baseline (measured in a fresh process of this program and
// reported as counters, beside what reading the whole file would hold).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/FreshPeak.h"
#include "bench/RatioReporter.h"
#include "core/formats/ProjectFile.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/photoshop/Photoshop.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/TempDir.h"

namespace {

namespace psd = vantrel::testing::psd;
using vantrel::Bytes;

constexpr std::uint32_t kSide = 4096;
constexpr int kLayers = 4;
constexpr int kLayerChannels = 4;
constexpr std::size_t kLinks = kLayers + 2;
constexpr std::size_t kMiB = 1024 * 1024;

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote <= 0) {
      std::perror("write");
      std::exit(1);
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

void writeFilled(int fd, std::uint64_t count, std::uint8_t value) {
  const Bytes chunk(kMiB, value);
  while (count > 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
    writeAll(fd, chunk.data(), step);
    count -= step;
  }
}

// A large-format document of about 320 MB, written to disk as it is made (never held in
// memory): four 4096 × 4096 layers of four channels, each with a linked smart object,
// two more linked files at the document's level, and a raw merged image of three channels.
// The structure comes from the builder; the layers' image data is written in place of the
// small data it made.
void writeDocument(const std::string& path) {
  psd::Document document;
  document.format = psd::Format::psb;
  document.width = document.height = kSide;
  document.merged = psd::Compression::zip;  // replaced below by the raw image
  for (int i = 0; i < kLayers; ++i) {
    psd::Layer layer;
    layer.name = "Layer " + std::to_string(i);
    layer.width = layer.height = 1;
    layer.channels = kLayerChannels;
    layer.blocks = {psd::Block{"lnkD", psd::linkedFile({"/Volumes/Media/layer" + std::to_string(i) + ".png"})}};
    document.layers.push_back(std::move(layer));
  }
  document.blocks = {
      psd::Block{"lnk2",
                 psd::linkedData({psd::entry({.descriptor = psd::externalFileLink({"/Users/me/a.png"})}),
                                  psd::entry({.descriptor = psd::externalFileLink({"/Users/me/b.png"})})}),
                 "8B64", true}};
  auto built = psd::build(document);
  Bytes& bytes = built.bytes;
  const auto& layout = built.layout;

  const std::uint64_t imageData = std::uint64_t{kLayers} * kLayerChannels * (2 + std::uint64_t{kSide} * kSide);
  vantrel::Cursor cursor(bytes, "layout");
  cursor.seek(layout.layerInfo);
  const std::uint64_t layerInfo = cursor.u64be();
  cursor.seek(layout.layerAndMask);
  const std::uint64_t layerAndMask = cursor.u64be();
  vantrel::putBE(bytes, layout.layerInfo, layerInfo + imageData, 8);
  vantrel::putBE(bytes, layout.layerAndMask, layerAndMask + imageData, 8);
  const std::size_t globalMask = layout.layerInfo + 8 + layerInfo;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  writeAll(fd, bytes.data(), globalMask);
  writeFilled(fd, imageData, 0x80);
  writeAll(fd, bytes.data() + globalMask, layout.merged - globalMask);
  const std::uint8_t raw[2] = {0, 0};
  writeAll(fd, raw, sizeof raw);
  writeFilled(fd, 3 * std::uint64_t{kSide} * kSide, 0xFF);
  ::close(fd);
}

const std::string& documentPath() {
  static const vantrel::testing::TempDir dir;
  static const std::string path = [] {
    const std::string made = dir / "large.psb";
    writeDocument(made);
    return made;
  }();
  return path;
}


// Run as a fresh process of this program: what one read of the document adds to the
// process's peak resident memory, in KiB.
int measurePeak(const std::string& how, const std::string& path) {
  const long before = vantrel::bench::maxResidentKiB();
  std::size_t kept = 0;
  if (how == "links") {
    kept = vantrel::ProjectFile::links(path).size();
  } else {
    kept = vantrel::SafeFiles::readWhole(path).size();
  }
  const long after = vantrel::bench::maxResidentKiB();
  std::printf("%ld %zu\n", after - before, kept);
  return 0;
}

// The peak above baseline of one read in a fresh process, in KiB; -1 when it fails.
double peakInFreshProcess(const char* how) {
  return static_cast<double>(vantrel::bench::peakKiBInFreshProcess("photoshop_links", how, documentPath()));
}

void links(benchmark::State& state) {
  const std::string& path = documentPath();
  for (auto _ : state) {
    auto found = vantrel::ProjectFile::links(path);
    if (found.size() != kLinks) state.SkipWithError("wrong number of links");
    benchmark::DoNotOptimize(found);
  }
  static const double peak = peakInFreshProcess("links");
  static const double wholeRead = peakInFreshProcess("whole");
  state.counters["peak_KiB_above_baseline"] = peak;
  state.counters["whole_read_peak_KiB"] = wholeRead;
}

// The reference: one pread of the first MiB of the same file, already open.
void firstMiB(benchmark::State& state) {
  const int fd = ::open(documentPath().c_str(), O_RDONLY | O_CLOEXEC);
  const auto buffer = std::make_unique<std::uint8_t[]>(kMiB);
  for (auto _ : state) {
    const ssize_t got = ::pread(fd, buffer.get(), kMiB, 0);
    if (got != static_cast<ssize_t>(kMiB)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer[static_cast<std::size_t>(got) - 1]);
  }
  ::close(fd);
}

BENCHMARK(firstMiB)->Apply(vantrel::bench::repeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(links)->Apply(vantrel::bench::repeated)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return measurePeak(argv[2], argv[3]);
  return vantrel::bench::runWithRatio(argc, argv, "links", "firstMiB", 10.0);
}
