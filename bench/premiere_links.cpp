// Reading the links of a large Premiere project through the front door, from a file on
// disk, against zlib inflating the same file as a stream (read in pieces, inflated into
// one reused buffer). Reading should cost at most 1.3 times the bare inflate, with a peak
// of memory under 16 MB above the process's baseline. A project of more than 2 GiB of
// text reads too, from disk in the same way. The projects are made in a temporary folder
// and removed when done.
//
// VANTREL_PREMIERE_MB sets the size of the text of the project on disk (300 by default).
#define ZLIB_CONST
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/RatioReporter.h"
#include "core/formats/Premiere.h"
#include "core/formats/ProjectFile.h"
#include "tests/support/TempDir.h"

namespace {

using vantrel::Bytes;
using vantrel::ByteView;

constexpr int kClips = 8000;

// Objects of the kinds that fill a real project between its media: track items and
// keyframes, with varied numbers so that it compresses as projects do.
std::string filler(std::mt19937& random, int index) {
  std::uniform_int_distribution<long long> ticks(0, 914457600000000LL);
  std::uniform_int_distribution<int> value(0, 99999);
  std::string xml = "\t<VideoClipTrackItem ObjectID=\"" + std::to_string(100000 + index) +
                    "\" ClassID=\"368b0406-29f6-4d07-9a2c-4ce7b4d2ef8e\" Version=\"8\">\n"
                    "\t\t<ClipTrackItem Version=\"8\">\n\t\t\t<ComponentOwner Version=\"1\">\n"
                    "\t\t\t\t<Components ObjectRef=\"" +
                    std::to_string(200000 + index) +
                    "\"/>\n"
                    "\t\t\t</ComponentOwner>\n\t\t\t<TrackItem Version=\"4\">\n"
                    "\t\t\t\t<Start>" +
                    std::to_string(ticks(random)) +
                    "</Start>\n"
                    "\t\t\t\t<End>" +
                    std::to_string(ticks(random)) +
                    "</End>\n"
                    "\t\t\t</TrackItem>\n\t\t\t<SubClip ObjectRef=\"" +
                    std::to_string(300000 + index) +
                    "\"/>\n"
                    "\t\t</ClipTrackItem>\n\t</VideoClipTrackItem>\n";
  for (int k = 0; k < 12; ++k) {
    xml += "\t<VideoComponentParam ObjectID=\"" + std::to_string(400000 + index * 16 + k) +
           "\" ClassID=\"fe47129e-7c25-4d4e-b5b4-e3b7a5d7d6a8\" Version=\"10\">\n"
           "\t\t<StartKeyframe>-91445760000000000," +
           std::to_string(value(random)) + "." + std::to_string(value(random)) +
           ",0,0,0,0,0,0</StartKeyframe>\n"
           "\t\t<Keyframes>" +
           std::to_string(ticks(random)) + "," + std::to_string(value(random)) + ";" + std::to_string(ticks(random)) +
           "," + std::to_string(value(random)) +
           "</Keyframes>\n"
           "\t\t<ParameterID>" +
           std::to_string(k + 1) +
           "</ParameterID>\n"
           "\t\t<Name>Param" +
           std::to_string(k) + "</Name>\n\t</VideoComponentParam>\n";
  }
  return xml;
}

// One clip as Premiere writes it: its video stream, its media object and what the
// timeline keeps about it.
std::string clip(std::mt19937& random, int index, int fillers) {
  const std::string name = "Shot " + std::to_string(index) + (index % 7 == 0 ? " & more.png" : ".mov");
  const std::string folder = "Day " + std::to_string(index % 9);
  const std::string path = "/Volumes/Media/Jobs/Ad/Footage/" + folder + "/" + vantrel::Premiere::escape(name);
  const std::string stream = std::to_string(50000 + index);
  std::string xml = "\t<VideoStream ObjectID=\"" + stream +
                    "\" ClassID=\"19bcc4c1-a2bd-4c1f-9f4b-8f2a8b8b2c38\" Version=\"11\">\n\t\t<IsStill>" +
                    (index % 7 == 0 ? "true" : "false") +
                    "</IsStill>\n\t\t<Duration>10973491200000000</Duration>\n"
                    "\t\t<FrameRect>0,0,1920,1080</FrameRect>\n\t</VideoStream>\n";
  xml += "\t<Media ObjectUID=\"6f1c2a4e-93b0-4d7a-8c5e-" + std::to_string(100000000000 + index) +
         "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"30\">\n"
         "\t\t<VideoStream ObjectRef=\"" +
         stream +
         "\"/>\n"
         "\t\t<RelativePath>../Footage/" +
         folder + "/" + vantrel::Premiere::escape(name) +
         "</RelativePath>\n"
         "\t\t<FilePath>" +
         path + "</FilePath>\n\t\t<ActualMediaFilePath>" + path +
         "</ActualMediaFilePath>\n"
         "\t\t<Title>" +
         vantrel::Premiere::escape(name) + "</Title>\n\t</Media>\n";
  for (int k = 0; k < fillers; ++k) xml += filler(random, index * 64 + k);
  return xml;
}

// The text of a project of about `megabytes` MB, a piece at a time: clips until the
// size is reached, the media of the first kClips over and over.
class Generator {
 public:
  explicit Generator(std::size_t megabytes)
      : target_(megabytes * 1'000'000),
        fillers_(static_cast<int>(std::max<std::size_t>(1, target_ / kClips / 4'300))) {}

  // The next piece of text; empty after the end.
  std::string next() {
    std::string piece;
    if (index_ == 0 && size_ == 0) {
      piece =
          "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n\t<Project ObjectRef=\"1\"/>\n";
    } else if (index_ < kClips || size_ < target_) {
      piece = clip(random_, index_++ % kClips, fillers_);
    } else if (!ended_) {
      piece = "</PremiereData>\n";
      ended_ = true;
    }
    size_ += piece.size();
    return piece;
  }

 private:
  std::size_t target_;
  int fillers_;
  int index_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  std::mt19937 random_{7};
};

// Deflates text as gzip into `take`, as Premiere saves a project.
class Gzip {
 public:
  Gzip(int level, std::function<void(ByteView)> take) : take_(std::move(take)), room_(1 << 18) {
    deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  }
  ~Gzip() { deflateEnd(&stream_); }
  void write(const std::string& text, int flush = Z_NO_FLUSH) {
    stream_.next_in = reinterpret_cast<const Bytef*>(text.data());
    stream_.avail_in = static_cast<uInt>(text.size());
    int status = Z_OK;
    do {
      stream_.next_out = room_.data();
      stream_.avail_out = static_cast<uInt>(room_.size());
      status = deflate(&stream_, flush);
      take_(ByteView(room_.data(), room_.size() - stream_.avail_out));
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

 private:
  std::function<void(ByteView)> take_;
  Bytes room_;
  z_stream stream_{};
};

// A project written to a temporary folder, removed with it.
struct Project {
  vantrel::testing::TempDir dir;
  std::string path;
  std::size_t textSize = 0;
  std::size_t fileSize = 0;

  // The text of about `megabytes` MB, gzipped at `level` as it is made: never held whole.
  Project(std::size_t megabytes, int level) : path(dir / "Long form.prproj") {
    Generator text(megabytes);
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) throw std::runtime_error("cannot make " + path);
    Gzip gzip(level, [&](ByteView piece) {
      if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) throw std::runtime_error("cannot write " + path);
      fileSize += piece.size();
    });
    for (std::string piece = text.next(); !piece.empty(); piece = text.next()) {
      textSize += piece.size();
      gzip.write(piece);
    }
    gzip.write({}, Z_FINISH);
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
  }
};

const Project& project() {
  static const auto made = [] {
    const char* wanted = std::getenv("VANTREL_PREMIERE_MB");
    return std::make_unique<Project>(wanted ? std::strtoul(wanted, nullptr, 10) : 300, 6);
  }();
  return *made;
}

// zlib alone: the file read in pieces and inflated into one reused buffer.
void StreamingInflate(benchmark::State& state) {
  const std::string& path = project().path;
  Bytes input(1 << 18);
  Bytes output(1 << 18);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    z_stream stream{};
    inflateInit2(&stream, 15 + 32);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        const ssize_t got = ::read(fd, input.data(), input.size());
        if (got <= 0) break;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) break;
      benchmark::DoNotOptimize(output.data());
    }
    if (status != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&stream);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().textSize));
}

long maxResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak of memory that reading the links adds to a fresh process, in KiB: measured in
// a child that does nothing else.
long peakAboveBaseline(const std::string& path) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --peak '" + path + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long peak = -1;
  if (std::fscanf(child, "%ld", &peak) != 1) peak = -1;
  ::pclose(child);
  return peak;
}

void PremiereLinks(benchmark::State& state) {
  const std::string& path = project().path;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto links = vantrel::ProjectFile::links(path);
    found = links.size();
    benchmark::DoNotOptimize(links.data());
  }
  if (found != kClips) state.SkipWithError("wrong number of links");
  state.counters["links"] = static_cast<double>(found);
  state.counters["text MB"] = static_cast<double>(project().textSize) / 1e6;
  state.counters["gzip MB"] = static_cast<double>(project().fileSize) / 1e6;
  state.counters["peak MB"] = static_cast<double>(peakAboveBaseline(path)) * 1024 / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().textSize));
}

// More than 2 GiB of text in a project on disk, read as a check reads it. The project is
// made before and removed after, both unmeasured.
void PremiereLinksBeyond2GiB(benchmark::State& state) {
  constexpr std::size_t kText = std::size_t{2300} << 20;
  const Project large(kText / 1'000'000, 1);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto links = vantrel::ProjectFile::links(large.path);
    found = links.size();
    benchmark::DoNotOptimize(links.data());
  }
  if (found != kClips || large.textSize <= (std::size_t{2} << 30)) state.SkipWithError("not read whole");
  state.counters["links"] = static_cast<double>(found);
  state.counters["text GB"] = static_cast<double>(large.textSize) / 1e9;
  state.counters["gzip MB"] = static_cast<double>(large.fileSize) / 1e6;
  state.counters["peak MB"] = static_cast<double>(peakAboveBaseline(large.path)) * 1024 / 1e6;
}

BENCHMARK(StreamingInflate)->Apply(vantrel::bench::repeated);
BENCHMARK(PremiereLinks)->Apply(vantrel::bench::repeated);
BENCHMARK(PremiereLinksBeyond2GiB)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    const long before = maxResidentKiB();
    const auto links = vantrel::ProjectFile::links(argv[2]);
    std::printf("%ld\n", maxResidentKiB() - before);
    return links.empty() ? 1 : 0;
  }
  return vantrel::bench::runWithRatio(argc, argv, "PremiereLinks", "StreamingInflate", 1.3);
}
