#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/Cancel.h"

namespace vantrel {

class ContentHasher;

// One finished request to the Dropbox HTTP API: always a POST. Header values may hold the
// access token, so nothing here ever prints a request.
struct DropboxRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // How long the answer may stall (connecting, or no byte arriving) before the request
  // counts as lost; a long download that keeps flowing is never cut off.
  std::chrono::seconds timeout{60};
};

// What came back with a 200: the header fields of the answer, names lower-cased.
struct DropboxReply {
  std::map<std::string, std::string> headers;
  const std::string* header(const std::string& lowerName) const;
};

// Waits the given time, or less when `cancel` is asked first; then throws Cancelled.
// Tests put in a sleeper that records the waits and returns at once.
using Sleeper = std::function<void(std::chrono::duration<double> wait, const Cancel& cancel)>;

// The sender of every Dropbox request, with its repetitions, waits and the wording of
// refusals. Stateless and thread-safe: each send keeps its own attempt number.
//
// Transport: libcurl, HTTPS with peer and host verification, no redirects, no verbose
// output. Plain HTTP goes only to 127.0.0.1 (the loopback server a test starts); any
// other http address is refused before anything is sent.
class DropboxSend {
 public:
  // The in-memory form: the body of the 200 answer. Repeats 429 while the attempt number
  // is at most 4 and 500 or more while it is below 5, waiting "Retry-After" seconds or
  // 2^attempt (at most 60 s); repeats a lost request while the attempt number is below 3,
  // waiting 1, 2, 4 s; one attempt number serves both. Every other answer, 2xx included,
  // is a refusal: ReadError with message(status, the first 2000 bytes of the body).
  // Network trouble that outlasts its repetitions: ReadError with kUnreachable.
  // Cancellation (before an attempt, during a transfer or a wait): Cancelled.
  static std::string send(const DropboxRequest& request, const Cancel& cancel, const Sleeper& sleep);

  // The download form: the body of the 200 answer is streamed into `file` (made new, mode
  // 0600; emptied before each repetition) and, when given, into `hash`, which is restarted
  // with each attempt. On every failure `file` is removed before the error leaves; a
  // failure to write it is the platform's file error.
  static DropboxReply send(const DropboxRequest& request, const std::string& file, const Cancel& cancel,
                           const Sleeper& sleep, ContentHasher* hash = nullptr);

  // The sentence for a refused request, from keywords of its body (letter case counting).
  static std::string message(int status, std::string_view body);

  // A JSON object that can travel in an HTTP header field: keys sorted, no white space,
  // "/" as it stands, every UTF-16 code unit above 126 written as \uXXXX. The empty text
  // when a value is not valid UTF-8.
  static std::string headerJSON(const std::map<std::string, std::string>& fields);
  static std::string headerEscape(char16_t unit);

  // Sleeps on the monotonic clock and wakes at once when `cancel` is asked.
  static void sleepFor(std::chrono::duration<double> wait, const Cancel& cancel);

  static constexpr std::string_view kUnreachable = "Dropbox can't be reached. Check your internet connection.";
};

}  // namespace vantrel
