/*
 * Fetches feeds and archives over libcurl and decides which addresses may be fetched at all. Both
 * public fetches pass their address through allowedProtocol, then hand get a Sink that says where
 * the body goes, how large it may grow and which flag stops it. curl calls takeBody and watchStop
 * during the transfer, and they leave in the Sink the reasons that curl's own result code cannot
 * tell apart. The callers therefore look at the Sink first, then at the curl result, then at the
 * HTTP status.
 */
#include "updater/update/Fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "core/platform/FileError.h"
#include "updater/update/Refused.h"

namespace vantrel::update {

namespace {

// Owns one curl URL handle and frees it at the end of the scope. Copying is deleted because two
// owners would free the same handle.
struct UrlHandle {
  // Null when curl is out of memory, so users test it before setting an address.
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  // Gives an empty text when the part is absent or cannot be read. The text curl returns is
  // allocated, so it is copied and then released with curl_free.
  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (url == nullptr || curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
  }
};

// curl's global set-up must run once before its handles are used, and fetches may come from
// several threads; call_once makes late comers wait until it is done.
void startCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a transfer writes into, and how it stops.
struct Sink {
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t cap = 0;
  std::uint64_t written = 0;
  bool overCap = false;
  std::string* text = nullptr;  // either a text
  int fd = -1;                  // or a file
  int writeErrno = 0;
};

// curl's write callback: returning any number other than `length` ends the transfer with
// CURLE_WRITE_ERROR. The flags set in the Sink tell the caller whether the cap or the disk was the
// cause.
std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<Sink*>(context);
  const std::size_t length = size * count;
  // Written as a subtraction so that it cannot overflow; `written` never passes `cap`. With a cap
  // of 100 and 90 written, a piece of 20 is refused whole, because 20 > 10.
  if (length > sink.cap - sink.written) {
    sink.overCap = true;
    return 0;  // curl stops with CURLE_WRITE_ERROR
  }
  if (sink.text != nullptr) {
    sink.text->append(data, length);
  } else {
    std::size_t done = 0;
    // write may take only part of the piece or be interrupted by a signal, so it goes on from
    // `done` until all is stored.
    while (done < length) {
      const ssize_t wrote = ::write(sink.fd, data + done, length - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        sink.writeErrno = wrote < 0 ? errno : EIO;
        return 0;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  sink.written += length;
  return length;
}

// curl's progress callback: a non-zero return aborts the transfer, which the callers then report
// like any other failed one.
int watchStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Sink*>(context)->stop->load() ? 1 : 0;
}

// Runs one GET into `sink`; the curl result and the HTTP status.
std::pair<CURLcode, long> get(const std::string& address, const std::string& protocol, Sink& sink, long timeoutSeconds,
                              std::string& curlError) {
  startCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return {CURLE_OUT_OF_MEMORY, 0};
  CURL* handle = easy.get();
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocol.c_str());
  // The address checked by allowedProtocol is thus the only one asked; a redirect comes back as
  // its 3xx status, which the callers refuse.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  // Keeps curl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides the proxy environment variables, so a loopback request goes straight
  // to this machine.
  if (protocol == "http") curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  if (timeoutSeconds > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeoutSeconds);
  // A download may take long; one that stalls for a minute is given up.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  // Lets curl refuse at once when the server declares a longer body; takeBody enforces the cap
  // when no length is declared.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchStop);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
  // Progress is off by default, and without this line watchStop would never be called.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Vantrel Updater");
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curlError = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  return {result, status};
}

// "… could not be reached: <reason>." with the reason's own full stop removed.
std::string because(const std::string& start, std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return start + ": " + reason + ".";
}

}  // namespace

// curl gives the scheme in lower case, so the comparisons can be exact. An address without a
// scheme fails to parse, and "localhost" is not accepted in place of 127.0.0.1.
std::optional<std::string> allowedProtocol(const std::string& address) {
  UrlHandle parsed;
  if (parsed.url == nullptr || curl_url_set(parsed.url, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string scheme = parsed.part(CURLUPART_SCHEME);
  if (scheme == "https") return scheme;
  if (scheme == "http" && parsed.part(CURLUPART_HOST) == "127.0.0.1") return scheme;
  return std::nullopt;
}

std::optional<std::string> resolveAddress(const std::string& base, const std::string& reference) {
  UrlHandle parsed;
  if (parsed.url == nullptr || curl_url_set(parsed.url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.url, CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string address = parsed.part(CURLUPART_URL);
  if (address.empty()) return std::nullopt;
  return address;
}

std::string fetchText(const std::string& address, std::size_t cap, const std::atomic<bool>& stop) {
  const auto protocol = allowedProtocol(address);
  if (!protocol) throw Refused(Refusal::badFeedAddress, "The update feed's address must be an HTTPS address.");
  std::string body;
  Sink sink{.stop = &stop, .cap = cap, .text = &body};
  std::string curlError;
  const auto [result, status] = get(address, *protocol, sink, 60, curlError);
  // Tested before the general failure, because a body cut off at the cap also ends in a curl
  // error.
  if (sink.overCap || result == CURLE_FILESIZE_EXCEEDED) {
    throw Refused(Refusal::badFeed, "The update feed is larger than a feed can be.");
  }
  if (result != CURLE_OK)
    throw Refused(Refusal::feedUnreachable, because("The update feed could not be reached", curlError));
  if (status != 200) {
    throw Refused(Refusal::feedUnreachable,
                  "The update feed answered with HTTP status " + std::to_string(status) + ".");
  }
  return body;
}

void fetchFile(const std::string& address, const std::filesystem::path& to, std::uint64_t cap,
               const std::atomic<bool>& stop) {
  const auto protocol = allowedProtocol(address);
  if (!protocol) throw Refused(Refusal::downloadFailed, "The update's address must be an HTTPS address.");
  // O_EXCL makes the call fail when anything, even a link, already has this name, so an existing
  // file is never overwritten.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw Refused(Refusal::fileError, because("The update could not be saved in " + to.parent_path().string(),
                                              std::generic_category().message(errno)));
  }
  Sink sink{.stop = &stop, .cap = cap, .fd = fd};
  std::string curlError;
  // A timeout of 0 sets no limit on the whole download; only the connect and stall limits apply.
  const auto [result, status] = get(address, *protocol, sink, 0, curlError);
  // The outcome is kept until the end so that the descriptor is closed on each path and a more
  // telling transfer error is reported first.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (sink.overCap || result == CURLE_FILESIZE_EXCEEDED) {
    throw Refused(Refusal::wrongSize, "The downloaded update is larger than its feed states.");
  }
  if (sink.writeErrno != 0) {
    throw Refused(Refusal::fileError,
                  isOutOfSpace(sink.writeErrno)
                      ? "The update could not be saved: " + std::string(kFilledUp)
                      : because("The update could not be saved", std::generic_category().message(sink.writeErrno)));
  }
  if (result != CURLE_OK)
    throw Refused(Refusal::downloadFailed, because("The update could not be downloaded", curlError));
  if (status != 200) {
    throw Refused(Refusal::downloadFailed,
                  "The update's address answered with HTTP status " + std::to_string(status) + ".");
  }
  if (!synced) throw Refused(Refusal::fileError, "The update could not be saved to the disk.");
}

}  // namespace vantrel::update
