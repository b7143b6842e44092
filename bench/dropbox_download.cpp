// A 256 MiB download through the Dropbox client from the loopback fake Dropbox (token,
// request, body streamed to a temporary file, content hash, rename into the cache)
// against libcurl alone fetching the same body from the same server into a file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/RatioReporter.h"
#include "core/online/Dropbox.h"
#include "core/platform/Folders.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/TempDir.h"

namespace {

using vantrel::testing::FakeDropbox;

// 256 * 1,048,576 = 268,435,456 bytes, a multiple of 8, so the fill in steps of 8 leaves no tail
// unwritten.
constexpr std::size_t kSize = 256u << 20;

// One home, server and client shared by both benchmarks. Members are destroyed in reverse order,
// so the client goes before the server and the folder it was set up with.
struct Setting {
  vantrel::testing::TempDir home;
  FakeDropbox server;
  std::string local;
  std::string destination;
  std::unique_ptr<vantrel::Dropbox> client;

  Setting() {
    auto bytes = std::make_shared<std::string>(kSize, '\0');
    std::uint64_t seed = 88172645463325252u;
    for (std::size_t i = 0; i + 8 <= kSize; i += 8) {  // xorshift: the same body on every run
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      std::memcpy(bytes->data() + i, &seed, 8);
    }
    server.script("oauth2/token", {FakeDropbox::token("sl.bench")});
    server.script("2/users/get_current_account", {FakeDropbox::account("bench@example.com")});
    server.script("2/files/download", {FakeDropbox::file(std::move(bytes))});
    home.write(".dropbox/info.json", R"({"personal": {"path": ")" + home / "Dropbox" + R"("}})");
    local = home.write("Dropbox/Jobs/A001.mov", "");
    destination = home / "Cache/0123/A001.mov";
    // The home folder is process-wide state, set before the client is made.
    vantrel::Folders::setHome(home.path());
    ::setenv("VANTREL_DROPBOX", server.base().c_str(), 1);
    client = vantrel::Dropbox::pretend();
    // Called here, outside any timed loop, so its cost is not counted as part of a download.
    client->ready();
  }
};

// Built on the first call. Both benchmarks call it before their loops, so filling the body is
// never timed.
Setting& setting() {
  static Setting made;
  return made;
}

void dropboxDownload(benchmark::State& state) {
  Setting& s = setting();
  for (auto _ : state) s.client->download(s.local, s.destination);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// libcurl takes any return other than the byte count it passed as a write error. fwrite counts
// items, hence the multiplication; a short write therefore ends the transfer.
std::size_t toFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// The same request as the client's, the body written to a file and nothing else.
void curlAlone(benchmark::State& state) {
  Setting& s = setting();
  const std::string path = s.home / "plain.mov";
  const std::string url = s.server.base() + "2/files/download";
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1L << 20);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    long status = 0;
    // SkipWithError marks the run but does not leave the loop body, so the handle and the file are
    // still released below.
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("the plain download failed");
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    // Closing flushes what stdio still buffers, and does so within the timed part.
    std::fclose(file);
    // An HTTP error still gives CURLE_OK, as CURLOPT_FAILONERROR is not set, so the status is
    // checked separately.
    if (status != 200) state.SkipWithError("the plain download was refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void settings(benchmark::internal::Benchmark* bench) {
  // Each repetition times one download by the wall clock, which includes waiting on the socket.
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(dropboxDownload)->Apply(settings);
BENCHMARK(curlAlone)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the functions registered above. At 1.5, a 200 ms plain fetch allows the
  // client 300 ms.
  return vantrel::bench::runWithRatio(argc, argv, "dropboxDownload", "curlAlone", 1.5);
}
