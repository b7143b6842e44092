/*
 * Builds a problem report as JSON, masks the user's names and folders in it, and posts it to an
 * address derived from the feed's. Facts::thisCopy() gathers what is known of the program and
 * system; payload() turns that, the message and an optional crash summary into the report.
 * pretty() gives it as indented text and compact() as the body that send() posts. send() masks
 * nothing itself, so its report has to come from payload(). The result is an Outcome, which
 * sentence() puts into words.
 */
#include "app/state/ProblemReport.h"

#include <curl/curl.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/state/Defaults.h"
#include "app/state/Info.h"
#include "app/state/Support.h"

namespace vantrel {
namespace {

// Ends a name that stands as one path part.
bool endsPathPart(std::string_view text, std::size_t at) {
  // The end of the text ends a part too. Without this test "/home/user" would be found in
  // "/home/user2".
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '"' || c == '\'';
}

// A byte that belongs to a word: ASCII letters and digits, and every byte of a non-ASCII
// character.
bool wordByte(char c) {
  // std::isalnum is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) != 0 || c == '_';
}

// Copies the text between matches and puts "~" for each match: with home "/home/user",
// "/home/user/a" becomes "~/a". `from` is the first byte not yet copied.
std::string maskHome(const std::string& text, const std::string& home) {
  if (home.size() < 2) return text;  // "/" alone would take every path
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home, at + 1)) {
    // The search moves on by one byte, so it can find a match that overlaps the one just replaced;
    // that one is skipped.
    if (at < from || !endsPathPart(text, at + home.size())) continue;
    out.append(text, from, at - from).append("~");
    from = at + home.size();
  }
  return out.append(text, from);
}

// Roots whose next path part is a user's (or a drive's) name. `whole` replaces root and
// name by "~", as a home folder is written; the others keep the root.
struct MaskRoot {
  std::string_view root;
  bool whole;
};
constexpr std::array<MaskRoot, 5> kMaskRoots{
    {{"/Users/", true}, {"/home/", true}, {"/run/media/", false}, {"/media/", false}, {"/Volumes/", false}}};

// Turns "/home/user/a" into "~/a" and "/media/user/a" into "/media/~/a". It goes byte by byte and
// tries the roots at each slash, so it also finds paths in the middle of a sentence, and those of
// users other than the current one.
std::string maskRoots(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool masked = false;
    if (text[at] == '/') {
      for (const auto& [root, whole] : kMaskRoots) {
        if (std::string_view(text).substr(at, root.size()) != root) continue;
        std::size_t end = at + root.size();
        while (!endsPathPart(text, end)) ++end;
        // "/home/" alone or "/home//a" names nobody and is copied as it is.
        if (end == at + root.size()) continue;  // no name after the root
        if (!whole) out.append(root);
        out.append("~");
        // Goes on at the byte that ended the name, which is then copied as ordinary text.
        at = end;
        masked = true;
        break;
      }
    }
    if (!masked) out.push_back(text[at++]);
  }
  return out;
}

// Replaces `word` only where it stands alone: "max" is masked in "max's file" but not in
// "maximum". Case counts.
std::string maskWord(const std::string& text, const std::string& word) {
  // An empty word would be found at every position.
  if (word.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (at < from) continue;
    const bool before = at == 0 || !wordByte(text[at - 1]);
    const bool after = at + word.size() >= text.size() || !wordByte(text[at + word.size()]);
    if (!before || !after) continue;
    out.append(text, from, at - from).append("~");
    from = at + word.size();
  }
  return out.append(text, from);
}

std::string programPath() {
  std::error_code error;
  // The link names the running executable. If it can't be read, the path is empty, and so is the
  // process name made from it.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string osWords() {
  // Stays when the release file can't be opened or has no PRETTY_NAME line.
  std::string words = "Linux";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    // 12 is the length of "PRETTY_NAME=".
    words = line.substr(12);
    // The size test keeps a single quote mark from counting as both the opening and the closing
    // one.
    if (words.size() >= 2 && words.front() == '"' && words.back() == '"') words = words.substr(1, words.size() - 2);
  }
  utsname system{};
  if (::uname(&system) == 0) words += std::string(", kernel ") + system.release;
  return words;
}

std::string trimSpacesAndTabs(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For " a b " first is 1 and the last is 3, so 3 characters are taken: "a b".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Owns one URL handle of libcurl and frees it at the end of the scope. The handle is null when
// libcurl can't allocate it.
struct CurlUrl {
  CURLU* url = curl_url();
  ~CurlUrl() { curl_url_cleanup(url); }
  std::string part(CURLUPart which) const {
    char* text = nullptr;
    // A part the URL doesn't have is reported as an error and comes back as an empty string.
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    // The text is allocated by libcurl, so it is copied first and then given back through
    // curl_free.
    curl_free(text);
    return out;
  }
};

void startCurlOnce() {
  static std::once_flag once;
  // Threads that send for the first time together wait here until the one set-up has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full size tells libcurl that the data was taken; a smaller number would abort the
// transfer. With no function set, the reply would go to standard output.
std::size_t dropReplyBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

ProblemReport::Names ProblemReport::Names::thisUser() {
  Names names;
  if (const char* home = std::getenv("HOME"); home != nullptr) names.home = home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr) {
    // The account's folder stands in only when HOME is unset or empty.
    if (names.home.empty() && user->pw_dir != nullptr) names.home = user->pw_dir;
    if (user->pw_name != nullptr) names.words.emplace_back(user->pw_name);
    if (user->pw_gecos != nullptr) {
      std::string real(user->pw_gecos);
      // The field can hold more after the name, parted by commas: "Full Name,Room 1" gives "Full
      // Name". With no comma, find() gives npos and the whole field is kept.
      real = real.substr(0, real.find(','));
      if (!real.empty()) names.words.push_back(real);
    }
  }
  while (names.home.size() > 1 && names.home.back() == '/') names.home.pop_back();
  return names;
}

std::optional<std::string> ProblemReport::info(const std::string& key) { return infoString(key); }

ProblemReport::Facts ProblemReport::Facts::thisCopy() {
  Facts facts;
  facts.info = [](const std::string& key) { return infoString(key); };
  facts.processName = std::filesystem::path(programPath()).filename().string();
  facts.os = osWords();
  facts.canary = readBool(*settingsFile(support().settings), "TackCanary", false);
  facts.names = Names::thisUser();
  return facts;
}

std::string ProblemReport::maskText(const std::string& text, const Names& names) {
  // The home goes before the words: with the home "/srv/user" and the word "user", masking the
  // word first would leave "/srv/~", which no longer matches the home.
  std::string out = maskRoots(maskHome(text, names.home));
  for (const auto& word : names.words) out = maskWord(out, word);
  return out;
}

// Builds a masked copy by going down through arrays and objects. Strings are masked, while
// numbers, booleans and null return unchanged.
nlohmann::json ProblemReport::mask(const nlohmann::json& value, const Names& names) {
  if (value.is_string()) return maskText(value.get<std::string>(), names);
  if (value.is_array()) {
    auto out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(mask(item, names));
    return out;
  }
  if (value.is_object()) {
    auto out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) out[key] = mask(item, names);
    return out;
  }
  return value;
}

nlohmann::json ProblemReport::payload(const Facts& facts, const std::string& message, const std::string& email,
                                      Crash crash) {
  // `facts.info` may hold no function; each key then takes its fallback.
  const auto info = [&](const char* key) { return facts.info ? facts.info(key) : std::nullopt; };
  nlohmann::json report = nlohmann::json::object();
  report["app"] = info(kName).value_or(facts.processName);
  report["bundle_id"] = info(kIdentifier).value_or("");
  report["version"] = info(kVersion).value_or("?");
  report["build"] = info(kBuild).value_or("?");
  report["macos"] = maskText(facts.os, facts.names);
  report["canary"] = facts.canary;
  report["message"] = maskText(message, facts.names);
#if defined(__x86_64__)
  report["arch"] = "x86_64";
#elif defined(__aarch64__)
  report["arch"] = "arm64";
#else
  report["arch"] = "other";
#endif
  // An address of only spaces and tabs leaves the key out.
  if (const auto trimmed = trimSpacesAndTabs(email); !trimmed.empty()) report["email"] = trimmed;
  if (crash == Crash::include && facts.crash) {
    // The summary is asked for only when the caller includes it, and anything but a JSON object is
    // left out.
    if (auto summary = facts.crash(); summary && summary->is_object()) report["crash"] = mask(*summary, facts.names);
  }
  return report;
}

// Puts "report" in place of the last part of the feed's path: "/app/feed.xml" becomes
// "/app/report". Gives nothing when there is no feed or it can't be parsed.
std::optional<std::string> ProblemReport::reportURL(const Facts& facts) {
  const auto feed = facts.info ? facts.info(kFeed) : std::nullopt;
  if (!feed) return std::nullopt;
  CurlUrl parsed;
  if (parsed.url == nullptr || curl_url_set(parsed.url, CURLUPART_URL, feed->c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string path = parsed.part(CURLUPART_PATH);
  const auto slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1)) + "report";
  curl_url_set(parsed.url, CURLUPART_PATH, path.c_str(), 0);
  // Setting a part to null removes it, so the feed's query and fragment don't carry over.
  curl_url_set(parsed.url, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(parsed.url, CURLUPART_FRAGMENT, nullptr, 0);
  std::string address = parsed.part(CURLUPART_URL);
  if (address.empty()) return std::nullopt;
  return address;
}

std::string ProblemReport::pretty(const nlohmann::json& report) {
  // Bytes that aren't valid UTF-8 become the replacement character; by default dump() would throw
  // on them.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ProblemReport::compact(const nlohmann::json& report) {
  const std::string plain = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Outside strings compact JSON has no slash, so every one is inside a string.
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) {
    // Writes "a/b" as "a\/b", which a JSON parser reads back as the same string.
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string ProblemReport::userAgent(const Facts& facts) {
  const auto info = [&](const char* key) { return facts.info ? facts.info(key) : std::nullopt; };
  return info(kName).value_or(facts.processName) + "/" + info(kVersion).value_or("?") + " Dovetack";
}

// Blocks the calling thread until the reply or the timeout. The address and its scheme are checked
// before any connection is made.
ProblemReport::Outcome ProblemReport::send(const Facts& facts, const nlohmann::json& report,
                                           std::chrono::seconds timeout) {
  const auto address = reportURL(facts);
  if (!address) return Outcome::noAddress;
  CurlUrl parsed;
  curl_url_set(parsed.url, CURLUPART_URL, address->c_str(), 0);
  const std::string scheme = parsed.part(CURLUPART_SCHEME);
  const std::string host = parsed.part(CURLUPART_HOST);
  // Plain HTTP is taken only for this exact host text; "localhost" doesn't count.
  const bool loopback = scheme == "http" && host == "127.0.0.1";
  if (scheme != "https" && !loopback) return Outcome::notHttps;

  const std::string body = compact(report);
  // Has to come before the first curl_easy_init, which would otherwise do the global set-up
  // itself.
  startCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Outcome::unreachable;
  curl_slist* fields = nullptr;
  fields = curl_slist_append(fields, "Content-Type: application/json");
  // curl_slist_append copies the string, so the temporary may end here.
  fields = curl_slist_append(fields, ("User-Agent: " + userAgent(facts)).c_str());
  // A header with no value removes the one libcurl would add, so a larger body doesn't wait for a
  // "100 Continue" reply.
  fields = curl_slist_append(fields, "Expect:");
  // libcurl keeps only the pointer to the list, so it is freed at return, after the transfer.
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> keepFields(fields, curl_slist_free_all);
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, address->c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
  // A redirect is not followed: its 3xx status reaches the test below and counts as refused.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its timeouts, which doesn't suit a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (loopback) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
  // Limits the whole transfer, connecting included. 0 would mean no limit.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // The bytes are not copied, so `body` has to live until the transfer ends.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, dropReplyBody);
  // A timeout or a failed certificate check ends here too, not only a missing connection.
  if (curl_easy_perform(handle) != CURLE_OK) return Outcome::unreachable;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  char* landed = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &landed);
  // Only 201 counts as accepted; even a 200 is refused. `landed` belongs to the handle and is not
  // freed here.
  if (status != 201 || landed == nullptr || *address != landed) return Outcome::refused;
  return Outcome::sent;
}

std::string ProblemReport::sentence(Outcome outcome) {
  switch (outcome) {
    case Outcome::sent:
      return "The report was sent.";
    case Outcome::noAddress:
      return "This copy has no address to send problem reports to.";
    case Outcome::notHttps:
      return "Problem reports are only sent over HTTPS.";
    case Outcome::refused:
      return "The report address did not accept the report.";
    case Outcome::unreachable:
      return "The report address could not be reached in time.";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

}  // namespace vantrel
