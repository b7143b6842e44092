// Last measured (8 shared processors, load average 7-8 from other work; median of 60
// rounds; ours against the reference's whole-frame decoding, wall / processor time; two
// runs a minute apart):
//              level 1                   level 3                   level 19
//   headers    0.96 / 0.96, 0.96 / 0.96  0.95 / 0.95, 0.96 / 0.96  1.02 / 1.02, 1.03 / 1.03
//   licences   0.94 / 0.94, 0.95 / 0.95  0.94 / 0.94, 0.94 / 0.94  0.96 / 0.96, 0.96 / 0.96
//   library    0.94 / 0.94, 0.96 / 0.96  0.90 / 0.90, 0.93 / 0.93  0.90 / 0.90, 0.89 / 0.89
// Above the target on every frame. Counted in instructions (callgrind, one decode of frames
// the zstd tool makes from the same files at the same levels), the reference takes
// 0.98 / 1.00 / 1.01 of ours on licences at levels 1 / 3 / 19, 0.99 / 1.01 / 1.03 on
// headers and 0.88 / 0.92 / 0.95 on the library.
//
// Decoding speed of our Zstandard decoder against the reference library, on the same
// frames in one run: the reference decoding a whole frame into one buffer, and streaming
// it out 2 MiB at a time. The frames are made at the start by the reference library, at
// levels 1, 3 and 19, from files this machine has: C and C++ headers, licence texts and a
// shared library. Ours should reach at least 0.85 of the reference's whole-frame speed on
// every one. The three decode the same frame in turn, round after round, in an order that
// rotates, so that all of them meet the same load on a shared machine; each one's time is
// the median of its rounds, and the ratios printed at the end are ratios of those medians
// (and of the fastest rounds, which a busy machine disturbs least, and of the processor
// time the decoding thread took, which waiting for a processor does not count).

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <time.h>

#include "core/formats/zstd/Zstd.h"
#include "tests/support/ZstdReference.h"

namespace {

using vantrel::Bytes;
using vantrel::ByteView;
namespace fs = std::filesystem;

constexpr int kRounds = 60;
constexpr double kTarget = 0.85;  // of the reference's speed, on every frame
constexpr std::size_t kStreamOut = 2 << 20;  // the reference's streaming output buffer

struct Subject {
  std::string name;
  Bytes input;
  Bytes frame;
};

// The regular files below `folder` (symbolic links left out: they repeat a file) whose
// names end in `suffix`, in a fixed order; none when the folder is not there.
std::vector<std::string> filesUnder(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    if (it->is_regular_file(error) && !it->is_symlink(error) && path.ends_with(suffix)) found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The files one after the other, up to `limit` bytes; what cannot be read is passed over.
Bytes concatenated(const std::vector<std::string>& files, std::size_t limit) {
  Bytes out;
  for (const auto& path : files) {
    if (out.size() >= limit) break;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), limit - out.size())));
  }
  return out;
}

// What the decoder meets in projects and caches: text as Debian ships it and a program
// library. Each comes from the first of its candidates this machine has (the packages of
// scripts/deps bring Qt's headers and libraries, zlib.h and the licenses); a kind that
// finds none is left out with a note.
std::vector<std::pair<std::string, Bytes>> inputs() {
  std::vector<std::pair<std::string, Bytes>> found;
  const auto keep = [&](std::string name, Bytes bytes, std::size_t least) {
    if (bytes.size() >= least) {
      found.emplace_back(std::move(name), std::move(bytes));
    } else {
      std::printf("(no %s on this machine: left out)\n", name.c_str());
    }
  };
  // C and C++ headers: Qt's, then the system's, 8 MiB of them.
  std::vector<std::string> headers = filesUnder("/usr/include/x86_64-linux-gnu/qt6", ".h");
  const auto system = filesUnder("/usr/include", ".h");
  headers.insert(headers.end(), system.begin(), system.end());
  keep("headers", concatenated(headers, 8 << 20), 1 << 20);
  // Licence texts: the common licences, then the packages' copyright files, 4 MiB of them.
  std::vector<std::string> licences = filesUnder("/usr/share/common-licenses", "");
  const auto copyrights = filesUnder("/usr/share/doc", "/copyright");
  licences.insert(licences.end(), copyrights.begin(), copyrights.end());
  keep("licences", concatenated(licences, 4 << 20), 256 << 10);
  // A shared library, whole.
  Bytes library;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                           "/usr/lib/x86_64-linux-gnu/libcrypto.so.3", "/usr/lib/x86_64-linux-gnu/libc.so.6"}) {
    library = concatenated({path}, 64 << 20);
    if (!library.empty()) break;
  }
  keep("library", std::move(library), 1 << 20);
  return found;
}

std::vector<Subject>& subjects() {
  static std::vector<Subject> all = [] {
    std::vector<Subject> made;
    for (const auto& [name, input] : inputs()) {
      for (const int level : {1, 3, 19}) {
        made.push_back({name + " level " + std::to_string(level), input,
                        vantrel::testing::referenceFrame(input, {.level = level})});
      }
    }
    return made;
  }();
  return all;
}

// The three decoders, each holding what it keeps from one call to the next, as a reader
// that decodes many frames would.
class Decoders {
 public:
  explicit Decoders(const Subject& subject)
      : subject_(subject), context_(ZSTD_createDCtx()), whole_(subject.input.size()), stream_(kStreamOut) {}
  ~Decoders() { ZSTD_freeDCtx(context_); }
  Decoders(const Decoders&) = delete;
  Decoders& operator=(const Decoders&) = delete;

  // Decodes the frame with decoder `which` and returns the bytes it gave, 0 on failure.
  std::size_t run(int which) {
    switch (which) {
      case 0:
        return ours();
      case 1:
        return whole();
      default:
        return stream();
    }
  }

 private:
  std::size_t ours() {
    std::size_t total = 0;
    // The consumer only looks at what it is given, as a reader that scans it in place.
    vantrel::Zstd::decodeFrame({subject_.frame}, [&](ByteView piece) {
      total += piece.size();
      benchmark::DoNotOptimize(piece.data());
    });
    return total;
  }

  std::size_t whole() {
    const std::size_t size =
        ZSTD_decompressDCtx(context_, whole_.data(), whole_.size(), subject_.frame.data(), subject_.frame.size());
    benchmark::DoNotOptimize(whole_.data());
    return ZSTD_isError(size) ? 0 : size;
  }

  // The reference library's streaming decoder, handing out 2 MiB at a time: like ours it
  // keeps its own window, but it copies out of it.
  std::size_t stream() {
    ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
    ZSTD_inBuffer in{subject_.frame.data(), subject_.frame.size(), 0};
    std::size_t total = 0;
    for (std::size_t left = 1; left != 0;) {
      ZSTD_outBuffer out{stream_.data(), stream_.size(), 0};
      left = ZSTD_decompressStream(context_, &out, &in);
      if (ZSTD_isError(left)) return 0;
      total += out.pos;
      benchmark::DoNotOptimize(stream_.data());
    }
    return total;
  }

  const Subject& subject_;
  ZSTD_DCtx* context_;
  Bytes whole_;
  Bytes stream_;
};

constexpr std::array<const char*, 3> kDecoders = {"vantrel", "libzstd whole", "libzstd stream"};

// A round's wall time and the processor time of the thread that ran it: on a shared
// machine the second is less disturbed by other programs waiting for a processor.
struct Rounds {
  std::array<std::vector<double>, 3> wall;
  std::array<std::vector<double>, 3> processor;
};

// Each benchmark's round times, by decoder, for the table at the end.
std::map<std::string, Rounds>& roundTimes() {
  static std::map<std::string, Rounds> all;
  return all;
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void interleaved(benchmark::State& state, const Subject* subject) {
  Decoders decoders(*subject);
  Rounds& rounds = roundTimes()[subject->name];
  for (int which = 0; which < 3; ++which) {
    // One call each first: buffers and tables set up, pages touched.
    if (decoders.run(which) != subject->input.size()) state.SkipWithError("a decoder failed");
  }
  int round = 0;
  for (auto _ : state) {
    for (int step = 0; step < 3; ++step) {
      const int which = (round + step) % 3;
      const double processorStart = threadSeconds();
      const auto start = std::chrono::steady_clock::now();
      const std::size_t size = decoders.run(which);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      const double processorTook = threadSeconds() - processorStart;
      if (size != subject->input.size()) state.SkipWithError("a decoder failed");
      rounds.wall[static_cast<std::size_t>(which)].push_back(took.count());
      rounds.processor[static_cast<std::size_t>(which)].push_back(processorTook);
    }
    ++round;
  }
  const auto megabytesPerSecond = [&](double seconds) {
    return static_cast<double>(subject->input.size()) / seconds / 1e6;
  };
  for (std::size_t which = 0; which < 3; ++which) {
    state.counters[std::string(kDecoders[which]) + " MB/s"] = megabytesPerSecond(median(rounds.wall[which]));
  }
  state.counters["ratio"] = median(rounds.wall[1]) / median(rounds.wall[0]);
  state.counters["cpu ratio"] = median(rounds.processor[1]) / median(rounds.processor[0]);
}

void printRatios() {
  std::printf("\n%-28s %8s %10s %8s %8s %8s %10s %8s\n", "MB/s (median rounds)", "ours", "whole", "ratio", "fastest",
              "cpu", "stream", "ratio");
  for (const Subject& subject : subjects()) {
    const auto found = roundTimes().find(subject.name);
    if (found == roundTimes().end() || found->second.wall[0].empty()) continue;
    const auto& wall = found->second.wall;
    const auto& processor = found->second.processor;
    const double size = static_cast<double>(subject.input.size()) / 1e6;
    const double ours = median(wall[0]), whole = median(wall[1]), stream = median(wall[2]);
    const double fastestRatio =
        *std::min_element(wall[1].begin(), wall[1].end()) / *std::min_element(wall[0].begin(), wall[0].end());
    const double processorRatio = median(processor[1]) / median(processor[0]);
    std::printf("%-28s %8.0f %10.0f %8.2f %8.2f %8.2f %10.0f %8.2f\n", subject.name.c_str(), size / ours, size / whole,
                whole / ours, fastestRatio, processorRatio, size / stream, stream / ours);
  }
  std::printf(
      "(ratio: ours against libzstd, above 1 when ours is faster, target at least %.2f; fastest: from each side's "
      "fastest round; cpu: from the medians of the processor time each round took)\n",
      kTarget);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Subject& subject : subjects()) {
    benchmark::RegisterBenchmark(subject.name.c_str(), interleaved, &subject)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kRounds);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printRatios();
  benchmark::Shutdown();
  return 0;
}
