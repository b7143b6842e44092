// The content sum of a 1 GiB file on the disk against the fastest plain reads of it through
// SHA-256: large reads of a file the kernel is told is read in order, keeping what was read
// in the cache or dropping it behind. All start with the file out of the cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "bench/BigFile.h"
#include "bench/RatioReporter.h"
#include "core/files/SafeMoves.h"
#include "core/files/Sameness.h"

namespace {

using vantrel::bench::BigFile;

const BigFile& file() {
  static const auto made = std::make_unique<BigFile>(vantrel::bench::kGiB);
  return *made;
}

// A plain program's read and hash, at its fastest: the kernel told the file is read in
// order (so it reads far ahead), large reads, OpenSSL's SHA-256 as the core's. With
// `dropping`, what was read is dropped from the cache behind the reads, which spares the
// kernel finding room for a whole large file in memory.
std::string plainSum(const std::string& path, bool dropping) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kChunk = 4'194'304;
  std::vector<unsigned char> chunk(kChunk);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  off_t offset = 0;
  for (ssize_t got = 0; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
    EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(got));
    if (dropping) ::posix_fadvise(fd, offset, got, POSIX_FADV_DONTNEED);
    offset += got;
  }
  vantrel::Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  EVP_MD_CTX_free(context);
  ::close(fd);
  return vantrel::sha256Hex(digest);
}

template <typename Sum>
void run(benchmark::State& state, Sum sum) {
  const std::string path = file().path;
  static const std::string expected = plainSum(path, false);
  for (auto _ : state) {
    state.PauseTiming();
    BigFile::dropCached(path);
    state.ResumeTiming();
    if (sum(path) != expected) state.SkipWithError("a wrong sum");
  }
  state.SetBytesProcessed(state.iterations() * vantrel::bench::kGiB);
}

void fileSum(benchmark::State& state) {
  run(state, [](const std::string& path) { return vantrel::fileSum(path); });
}

void plainReadHashed(benchmark::State& state) {
  run(state, [](const std::string& path) { return plainSum(path, false); });
}

void plainReadDroppedHashed(benchmark::State& state) {
  run(state, [](const std::string& path) { return plainSum(path, true); });
}

void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(fileSum)->Apply(settings);
BENCHMARK(plainReadHashed)->Apply(settings);
BENCHMARK(plainReadDroppedHashed)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatios(
      argc, argv, {{"fileSum", "plainReadHashed", 1.05}, {"fileSum", "plainReadDroppedHashed", 1.05}});
}
