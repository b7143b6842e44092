/*
 * Sends POST requests to Dropbox through libcurl and decides which failures are worth repeating.
 * Both send() forms hand withRepetitions() a closure that resets the destination and calls
 * perform() for one attempt, and another that reads back the start of a refusal. perform() streams
 * the body into a Sink and reports an HTTP status or a lost transfer; cancellation, lack of memory
 * and file errors leave as exceptions and are not repeated. The body reaches the destination
 * before the status is judged, so a refusal's text lands there too.
 */
#include "core/online/DropboxSend.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "core/files/ReadError.h"
#include "core/online/ContentHasher.h"
#include "core/platform/FileError.h"

namespace vantrel {
namespace {

// A refusal is only searched for keywords, so its beginning is enough.
constexpr std::size_t kRefusalBytes = 2000;
constexpr double kLongestWait = 60;
// Attempts count from 0, so "at most 4" here and "below 5" on the next line both allow five
// repetitions, six requests in all. "Below 3" for a lost request allows four requests.
constexpr int kLastPatientAttempt429 = 4;  // 429 is repeated while the attempt is at most this
constexpr int kPatientAttempts5xx = 5;     // 500 and above while the attempt is below this
constexpr int kLostAttempts = 3;           // a lost request while the attempt is below this
constexpr long kReceiveBuffer = 1L << 20;  // fewer, larger writes for big downloads

void startCurl() {
  // libcurl's global set-up has to happen once, before its handles are made; call_once keeps
  // threads that send at the same time from racing through it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The one protocol a request may use: https, or http to the loopback address only.
const char* allowedProtocol(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    throw std::invalid_argument("A Dropbox request needs a valid address.");
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  // Copied so that libcurl's own strings can be freed before any of the ways out below. A part
  // that could not be read counts as empty and so matches neither rule.
  const std::string schemeText = scheme != nullptr ? scheme : "";
  const std::string hostText = host != nullptr ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText == "https") return "https";
  // An exact comparison of the text: "localhost" is refused although it usually means the same
  // machine.
  if (schemeText == "http" && hostText == "127.0.0.1") return "http";
  throw std::invalid_argument("Dropbox requests go over HTTPS only.");
}

// Where one attempt's body goes.
struct Sink {
  // When set, the body goes here and fd is not used.
  std::string* memory = nullptr;
  int fd = -1;
  ContentHasher* hash = nullptr;
  // The errno of a failed write, kept because libcurl's callback can only report that it stopped;
  // perform() raises it afterwards.
  int writeError = 0;
  bool outOfMemory = false;
  // Counts from 0 in each attempt's new Sink, and matches the file offset because the file is
  // emptied and rewound first.
  off_t written = 0;
  off_t flushed = 0;  // writeback has been started up to here
};

// A downloaded file is flushed before it is put in place; starting the writeback while
// the body still streams in leaves little for that flush to wait for.
constexpr off_t kWriteback = 8 << 20;

// libcurl's write callback. Returning anything but the full length makes libcurl abort the
// transfer, so a failure leaves its cause in the sink and returns 0. Exceptions are caught here
// because they must not pass through libcurl's C code.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t length = size * count;
  try {
    if (sink->memory != nullptr) {
      sink->memory->append(data, length);
    } else {
      // One write may take only part of the data, so the rest is offered again from where it
      // stopped.
      for (std::size_t done = 0; done < length;) {
        const ssize_t wrote = ::write(sink->fd, data + done, length - done);
        if (wrote < 0) {
          if (errno == EINTR) continue;
          sink->writeError = errno;
          return 0;
        }
        done += static_cast<std::size_t>(wrote);
      }
      sink->written += static_cast<off_t>(length);
      // Pieces of 1 MiB would start a writeback on every eighth one, covering just the 8 MiB since
      // the last. The call only starts the writing, and its result is ignored because it is no
      // more than a head start.
      if (sink->written - sink->flushed >= kWriteback) {
        ::sync_file_range(sink->fd, sink->flushed, sink->written - sink->flushed, SYNC_FILE_RANGE_WRITE);
        sink->flushed = sink->written;
      }
    }
    if (sink->hash != nullptr) sink->hash->add(ByteView(reinterpret_cast<const std::uint8_t*>(data), length));
  } catch (const std::bad_alloc&) {
    sink->outOfMemory = true;
    return 0;
  }
  return length;
}

// libcurl's header callback, called with one complete line at a time. "Retry-After: 7" is stored
// as "retry-after" with the value "7"; a name that comes twice keeps its last value.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each new status line starts a new answer (an interim 100, say); only the last counts.
  if (line.starts_with("HTTP/")) {
    headers->clear();
    return length;
  }
  const auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over; the full length is still
  // returned, or libcurl would abort.
  if (colon == std::string_view::npos) return length;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  try {
    (*headers)[name] = std::string(value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return length;
}

// One attempt's outcome: an HTTP answer, or lost in the network (no connection, no
// answer, a broken or stalled transfer).
struct Outcome {
  bool lost = false;
  long status = 0;
  std::map<std::string, std::string> headers;
};

// Frees libcurl's handles in the order it asks for.
struct Transfer {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  curl_slist* fields = nullptr;
  // Set only once the easy handle has joined the multi handle, so that the destructor undoes just
  // what was done.
  bool added = false;
  ~Transfer() {
    // The easy handle leaves the multi handle before either is cleaned up, and the header list
    // goes last because the easy handle refers to it until then.
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(fields);
  }
};

Outcome perform(const DropboxRequest& request, Sink& sink, const Cancel& cancel) {
  startCurl();
  const char* protocol = allowedProtocol(request.url);
  Transfer transfer;
  if (transfer.multi == nullptr || transfer.easy == nullptr) throw std::bad_alloc();
  CURL* easy = transfer.easy;
  Outcome outcome;

  bool hasType = false;
  for (const auto& [name, value] : request.headers) {
    transfer.fields = curl_slist_append(transfer.fields, (name + ": " + value).c_str());
    if (curl_strequal(name.c_str(), "Content-Type")) hasType = true;
  }
  // libcurl would add a form type to every POST and wait for "100 Continue"; Dropbox's
  // content endpoints refuse a type they did not ask for.
  if (!hasType) transfer.fields = curl_slist_append(transfer.fields, "Content-Type:");
  // A header name with nothing after the colon tells libcurl to leave that header out.
  transfer.fields = curl_slist_append(transfer.fields, "Expect:");

  // One limit serves two cases: with 60, connecting may take 60 seconds, and a transfer is given
  // up after 60 seconds below one byte per second. No limit is set on the total time.
  const long stall = static_cast<long>(request.timeout.count());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocol);
  // A redirect is therefore an ordinary answer with a status other than 200, and ends as a
  // refusal.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its timeouts, which does not go well with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  if (std::string_view(protocol) == "http") curl_easy_setopt(easy, CURLOPT_PROXY, "");  // loopback: never a proxy
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // The explicit size lets the body hold zero bytes. POSTFIELDS does not copy, so the request has
  // to stay alive and unchanged until the transfer ends.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.fields);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &outcome.headers);

  if (curl_multi_add_handle(transfer.multi, easy) != CURLM_OK) throw std::bad_alloc();
  transfer.added = true;
  {
    CURLM* multi = transfer.multi;
    // Cancelling from another thread wakes the poll below, and the next round then throws.
    // curl_multi_wakeup is the call libcurl allows from other threads during a poll. The enclosing
    // block ends the callback before the handle it uses is cleaned up.
    const std::stop_callback wake(cancel, [multi] { curl_multi_wakeup(multi); });
    // Ends when libcurl finishes the transfer; its connect and stall limits bound it.
    for (int running = 1; running > 0;) {
      throwIfCancelled(cancel);
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        outcome.lost = true;
        return outcome;
      }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  // A cancellation during the last round would otherwise go unnoticed, as the loop has already
  // ended.
  throwIfCancelled(cancel);

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(transfer.multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  // The sink's own failures come before the transfer result: libcurl reports them as a write
  // error, which would be taken for a lost request and repeated in vain.
  if (sink.outOfMemory) throw std::bad_alloc();
  if (sink.writeError != 0) throwFileError(sink.writeError, "write", "the downloaded file");
  if (result != CURLE_OK) {
    outcome.lost = true;
    return outcome;
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (outcome.status == 0) outcome.lost = true;  // not an HTTP answer
  return outcome;
}

// "Retry-After" as a number of seconds: the whole text a C-locale floating-point number.
std::optional<double> retryAfter(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find("retry-after");
  if (found == headers.end() || found->second.empty()) return std::nullopt;
  const std::string& text = found->second;
  // strtod skips leading white space, which would break the rule that the whole text is the
  // number.
  if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  // A fixed locale, because one with a decimal comma would stop reading "1.5" at the dot. It is
  // made once and kept for the life of the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  const double seconds = strtod_l(text.c_str(), &end, cLocale);
  // The date form of the header fails here, and the caller falls back to its own wait. Infinity
  // gets through and is cut to kLongestWait by the caller; a negative number means no wait.
  if (end != text.c_str() + text.size() || std::isnan(seconds)) return std::nullopt;
  return seconds;
}

void pause(const Sleeper& sleep, double seconds, const Cancel& cancel) {
  throwIfCancelled(cancel);
  if (seconds > 0) sleep(std::chrono::duration<double>(seconds), cancel);
  // Checked again because a sleeper may return early without throwing.
  throwIfCancelled(cancel);
}

// Text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    utf8proc_int32_t scalar = 0;
    const auto read = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &scalar);
    if (read > 0) {
      out.append(bytes.substr(at, static_cast<std::size_t>(read)));
      at += static_cast<std::size_t>(read);
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte finds the next valid character soonest. A character cut off by the
      // 2000-byte limit after two of its three bytes becomes two U+FFFD.
      ++at;
    }
  }
  return out;
}

// The repetitions shared by both forms. `attempt` performs the request once; `refused`
// gives the start of a refusal's body.
template <typename Attempt, typename Refused>
Outcome withRepetitions(Attempt attempt, Refused refused, const Cancel& cancel, const Sleeper& sleep) {
  // Every way round the loop adds one to `number`, and every rule stops by attempt 5.
  for (int number = 0;; ++number) {
    throwIfCancelled(cancel);
    Outcome outcome = attempt();
    if (outcome.lost) {
      // The number also counts refusals that were repeated: after three 503 answers the next
      // attempt is number 3, and if that one is lost there is no repetition.
      if (number < kLostAttempts) {
        pause(sleep, std::ldexp(1.0, number), cancel);
        continue;
      }
      throw ReadError::unreadable(std::string(DropboxSend::kUnreachable));
    }
    if (outcome.status == 200) return outcome;
    const long status = outcome.status;
    if ((status == 429 && number <= kLastPatientAttempt429) || (status >= 500 && number < kPatientAttempts5xx)) {
      // Without a usable header the waits are 1, 2, 4, 8 and 16 seconds for attempts 0 to 4, so
      // the cap only matters for what the server asks.
      const double wait = retryAfter(outcome.headers).value_or(std::ldexp(1.0, number));
      pause(sleep, std::min(wait, kLongestWait), cancel);
      continue;
    }
    throw ReadError::unreadable(DropboxSend::message(static_cast<int>(status), lossyUtf8(refused())));
  }
}

// The temporary file of the download form; removed unless kept.
struct TempFile {
  // The destructor unlinks this path whenever keep is false, even if fd is -1, so keep must be set
  // wherever the file is not ours or is finished.
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep) ::unlink(path.c_str());
  }
};

}  // namespace

// The pointer leads into this reply's map and is null when the field is absent; it must not
// outlive the reply.
const std::string* DropboxReply::header(const std::string& lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? nullptr : &found->second;
}

std::string DropboxSend::send(const DropboxRequest& request, const Cancel& cancel, const Sleeper& sleep) {
  std::string body;
  withRepetitions(
      [&] {
        // Drops the refusal text of the attempt before, which would otherwise end up in front of
        // the real answer.
        body.clear();
        Sink sink;
        sink.memory = &body;
        return perform(request, sink, cancel);
      },
      [&] { return std::string_view(body).substr(0, kRefusalBytes); }, cancel, sleep);
  return body;
}

DropboxReply DropboxSend::send(const DropboxRequest& request, const std::string& file, const Cancel& cancel,
                               const Sleeper& sleep, ContentHasher* hash) {
  TempFile temp{file};
  // O_EXCL makes an existing file an error instead of overwriting it, and reading is allowed
  // because a refusal's text is read back from the same descriptor.
  temp.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (temp.fd < 0) {
    temp.keep = true;  // not ours: something else had the name
    throwFileError(errno, "create", file);
  }
  const Outcome outcome = withRepetitions(
      [&] {
        // Both steps are needed: without the rewind, the next attempt would write at the old
        // offset and leave a gap of zeros before it.
        if (::ftruncate(temp.fd, 0) != 0 || ::lseek(temp.fd, 0, SEEK_SET) != 0) {
          throwFileError(errno, "write", file);
        }
        if (hash != nullptr) hash->restart();
        Sink sink;
        sink.fd = temp.fd;
        sink.hash = hash;
        return perform(request, sink, cancel);
      },
      [&] {
        std::string start(kRefusalBytes, '\0');
        // A refusal's body was streamed into the file like any other. A failed read gives empty
        // text, so the message then rests on the status alone.
        const ssize_t got = ::pread(temp.fd, start.data(), start.size(), 0);
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return start;
      },
      cancel, sleep);
  // Closing can report a write that failed late, so the file is not kept until this succeeds. The
  // descriptor is cleared either way, so that the destructor does not close it twice.
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    throwFileError(errno, "write", file);
  }
  temp.fd = -1;
  temp.keep = true;
  return DropboxReply{outcome.headers};
}

std::string DropboxSend::message(int status, std::string_view body) {
  const auto has = [&](std::string_view word) { return body.find(word) != std::string_view::npos; };
  // The first match wins, and keywords come before the status: a 401 whose body holds
  // "missing_scope" asks for permissions instead of saying the user was signed out.
  if (has("missing_scope")) {
    return "That Dropbox app isn't allowed to read files. Turn on its three read permissions, then connect again.";
  }
  if (has("not_found")) return "Dropbox doesn't have this file any more.";
  if (has("restricted_content")) return "Dropbox won't let this file be downloaded.";
  if (has("invalid_client") || has("client_id")) {
    return "Dropbox doesn't know that app key. Check it and connect again.";
  }
  if (status == 401 || has("invalid_grant")) return "Dropbox signed Vantrel out. Connect it again.";
  return "Dropbox refused that (" + std::to_string(status) + "). Try again later.";
}

std::string DropboxSend::headerEscape(char16_t unit) {
  if (unit <= 126) return std::string(1, static_cast<char>(unit));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  return out;
}

std::string DropboxSend::headerJSON(const std::map<std::string, std::string>& fields) {
  std::string written;
  try {
    // std::map keeps the keys sorted; nlohmann writes "/" as it stands and no white space.
    written = nlohmann::json(fields).dump();
  } catch (const nlohmann::json::exception&) {
    return "";
  }
  std::string out;
  out.reserve(written.size());
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(written.data());
  for (std::size_t at = 0; at < written.size();) {
    utf8proc_int32_t scalar = 0;
    const auto read = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(written.size() - at), &scalar);
    if (read <= 0) return "";  // the writer checked the text already
    at += static_cast<std::size_t>(read);
    if (scalar >= 0x10000) {
      const auto rest = static_cast<std::uint32_t>(scalar - 0x10000);
      out += headerEscape(static_cast<char16_t>(0xD800 + (rest >> 10)));
      out += headerEscape(static_cast<char16_t>(0xDC00 + (rest & 0x3FF)));
    } else {
      out += headerEscape(static_cast<char16_t>(scalar));
    }
  }
  return out;
}

void DropboxSend::sleepFor(std::chrono::duration<double> wait, const Cancel& cancel) {
  // The mutex guards nothing and is there because the condition variable needs a lock. As the
  // predicate is never true, only the time running out or a cancellation ends the wait, not a
  // spurious wake-up.
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock held(lock);
  wake.wait_for(held, cancel, std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
                [] { return false; });
  throwIfCancelled(cancel);
}

}  // namespace vantrel
