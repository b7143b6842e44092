/*
 * Talks to Dropbox over HTTP for one account and turns its JSON answers into an account name, file
 * sizes and downloaded files. The network operations name(), leave(), size() and download() begin
 * with ready(), which fills state_ with a token through tokenRequest() and with the account facts
 * through rpc(). dropboxPath(), authorizedRequest() and rpc() only use what state_ holds, so they
 * need ready() to have run first. lock_ guards state_ and is released before each request; the
 * test server's address is cached for the whole process under a mutex of its own.
 */
#include "core/online/Dropbox.h"

#include <curl/curl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/ReadError.h"
#include "core/online/ContentHasher.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Text.h"
#include "core/platform/Uuid.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;

constexpr auto kRefreshMargin = std::chrono::seconds(60);
// Seconds assumed when a token answer carries no numeric "expires_in".
constexpr double kDefaultLifetime = 3600;
// A lifetime beyond this is taken as this, so the expiry never overflows the clock.
constexpr double kLongestLifetime = 1e9;
// The app key and refresh token of a pretend client: one word of four letters for both.
constexpr const char* kPlaceholder = "fake";

std::mutex testServerLock;
// The outer optional tells whether the environment was read, the inner one whether it gave a
// server.
std::optional<std::optional<std::string>> testServerRead;  // read on first use

// Rebuilds the address from scheme, port and path alone, so a user name, query or fragment in the
// variable is dropped. Port 8080 with path "/x" gives a base ending in ":8080/x/"; the closing
// slash matters because endpoints are appended directly.
std::optional<std::string> readTestServer() {
  const char* value = std::getenv("VANTREL_DROPBOX");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, value, 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url.get(), which, &text, 0) == CURLUE_OK && text != nullptr) out = text;
    curl_free(text);
    return out;
  };
  if (part(CURLUPART_HOST) != "127.0.0.1") return std::nullopt;
  std::string base = part(CURLUPART_SCHEME) + "://127.0.0.1";
  if (const std::string port = part(CURLUPART_PORT); !port.empty()) base += ":" + port;
  base += part(CURLUPART_PATH);
  if (!base.ends_with('/')) base += '/';
  return base;
}

// With exceptions turned off, the parser gives a discarded value for malformed text; that is no
// object either, so bad JSON and a JSON array both end as {}.
Json objectOrEmpty(const std::string& text) {
  Json answer = Json::parse(text, nullptr, false);
  return answer.is_object() ? answer : Json::object();
}

const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Non-ASCII letters, marks and numbers pass as they are: "é" stays as its two UTF-8 bytes, while
// "/" becomes %2F and a space %20.
bool keptInForm(utf8proc_int32_t scalar) {
  if (scalar == '-' || scalar == '.' || scalar == '_' || scalar == '~') return true;
  switch (utf8proc_category(scalar)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// A form value percent-encoded; the empty text when it is not valid UTF-8.
std::string formValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(value.data());
  for (std::size_t at = 0; at < value.size();) {
    utf8proc_int32_t scalar = 0;
    const auto read = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(value.size() - at), &scalar);
    // One malformed sequence discards the whole value, including what was already encoded.
    if (read <= 0) return "";
    const std::string_view bytes = value.substr(at, static_cast<std::size_t>(read));
    at += bytes.size();
    if (keptInForm(scalar)) {
      out += bytes;
      continue;
    }
    for (const char byte : bytes) {
      const auto unit = static_cast<unsigned char>(byte);
      out += '%';
      out += kHex[unit >> 4];
      out += kHex[unit & 0xF];
    }
  }
  return out;
}

// A temporary file that is removed on every way out unless it was moved into place.
struct Leftover {
  std::string path;
  bool moved = false;
  // Runs during exception unwinding too. The result of unlink is ignored, as the file may not have
  // been created yet.
  ~Leftover() {
    if (!moved) ::unlink(path.c_str());
  }
};

}  // namespace

Dropbox::Dropbox(std::string key, std::string refresh, Seams seams)
    : Dropbox(std::move(key), std::move(refresh), dropboxHosts(), std::move(seams)) {}

// These four members are const and so are read without lock_; only state_ changes later.
Dropbox::Dropbox(std::string key, std::string refresh, Bases bases, Seams seams)
    : key_(std::move(key)), refresh_(std::move(refresh)), bases_(std::move(bases)), seams_(std::move(seams)) {}

std::unique_ptr<Dropbox> Dropbox::pretend(Seams seams) {
  const auto server = testServer();
  if (!server) return nullptr;
  // The constructor taking Bases is private, out of reach of std::make_unique, hence the plain
  // new.
  return std::unique_ptr<Dropbox>(new Dropbox(kPlaceholder, kPlaceholder, Bases{*server, *server}, std::move(seams)));
}

std::optional<std::string> Dropbox::testServer() {
  std::lock_guard held(testServerLock);
  if (!testServerRead) testServerRead = readTestServer();
  return *testServerRead;
}

void Dropbox::refuseTestServer() {
  std::lock_guard held(testServerLock);
  // Stores "read, no server". Assigning std::nullopt would instead empty the outer optional and
  // make the next testServer() read the environment again.
  testServerRead.emplace(std::nullopt);
}

void Dropbox::forgetTestServerForTesting() {
  std::lock_guard held(testServerLock);
  testServerRead.reset();
}

Dropbox::Bases Dropbox::dropboxHosts() { return {"https://api.dropboxapi.com/", "https://content.dropboxapi.com/"}; }

Dropbox::Bases Dropbox::baseURLs() {
  if (const auto server = testServer()) return {*server, *server};
  return dropboxHosts();
}

std::string Dropbox::name(const Cancel& cancel) {
  ready(cancel);
  // Taken only after ready() returns, because ready() locks the same non-recursive mutex.
  std::lock_guard held(lock_);
  return state_.account;
}

// The catch-all also swallows a cancellation; an exception escaping a noexcept function would end
// the process.
void Dropbox::leave(const Cancel& cancel) noexcept {
  try {
    ready(cancel);
    rpc("2/auth/token/revoke", "null", cancel);
  } catch (...) {
    // Disconnecting goes on whatever Dropbox says.
  }
}

void Dropbox::ready(const Cancel& cancel) {
  bool stale = false;
  {
    std::lock_guard held(lock_);
    // A new client's expiry is the clock's minimum, so its first call refreshes. A token with 59
    // seconds left is stale, one with exactly 60 is not.
    stale = state_.until < seams_.now() + kRefreshMargin;
  }
  if (stale) {
    const Form fields = {{"grant_type", "refresh_token"}, {"refresh_token", refresh_}, {"client_id", key_}};
    const Json answer = tokenRequest(fields, cancel, bases_.api, seams_.sleep);
    const auto token = textMember(answer, "access_token");
    // Thrown before state_ is touched, so the previous token and expiry stay as they were.
    if (!token) throw ReadError::unreadable(std::string(kSignedOut));
    const Json* expiresIn = member(answer, "expires_in");
    double lifetime = expiresIn != nullptr && expiresIn->is_number() ? expiresIn->get<double>() : kDefaultLifetime;
    // 1e9 seconds is 1e18 nanoseconds, within a signed 64-bit count, which ends near 9.2e18. A
    // negative lifetime puts the expiry in the past, so the next call refreshes again.
    lifetime = std::clamp(lifetime, -kLongestLifetime, kLongestLifetime);
    const auto until =
        seams_.now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lifetime));
    std::lock_guard held(lock_);
    state_.token = *token;
    state_.until = until;
  }
  {
    std::lock_guard held(lock_);
    // A root that is set, even to empty text, marks the account as looked up. If the request below
    // throws, root stays unset and the next call tries again.
    if (state_.root) return;
  }
  const Json answer = rpc("2/users/get_current_account", "null", cancel);
  std::string account = textMember(answer, "email").value_or("");
  const Json* team = member(answer, "team");
  std::string home = dropboxFolder(team != nullptr && team->is_object() ? Account::team : Account::personal);
  std::string root;
  if (const Json* info = member(answer, "root_info"); info != nullptr && info->is_object()) {
    root = textMember(*info, "root_namespace_id").value_or("");
  }
  // All three facts are stored under one lock, so a thread that sees root set also finds the
  // matching home and account.
  std::lock_guard held(lock_);
  state_.account = std::move(account);
  state_.home = std::move(home);
  state_.root = std::move(root);
}

std::optional<std::string> Dropbox::dropboxPath(const std::string& local) const {
  std::string home;
  {
    std::lock_guard held(lock_);
    home = state_.home;
  }
  // Turns away both the empty text of an unknown folder and the "/" that dropboxFolder() falls
  // back to, which would otherwise count as a parent of the whole disk.
  if (home.size() <= 1) return std::nullopt;
  const std::string real = canonicalPath(local);
  // The added slash keeps a sibling out: with home "/a/Dropbox", "/a/Dropbox2/f" fails, while
  // "/a/Dropbox/d/f" passes and yields "/d/f".
  if (!real.starts_with(home + "/")) return std::nullopt;
  return text::nfc(std::string_view(real).substr(home.size()));
}

DropboxRequest Dropbox::authorizedRequest(const std::string& url) const {
  DropboxRequest request;
  request.url = url;
  // Token and root are copied into the request under one lock, so a refresh on another thread
  // can't change the token halfway; the request keeps its copy.
  std::lock_guard held(lock_);
  request.headers.emplace_back("Authorization", "Bearer " + state_.token);
  if (state_.root && !state_.root->empty()) {
    request.headers.emplace_back("Dropbox-API-Path-Root",
                                 DropboxSend::headerJSON({{".tag", "root"}, {"root", *state_.root}}));
  }
  return request;
}

Json Dropbox::rpc(const std::string& endpoint, const std::string& body, const Cancel& cancel) {
  DropboxRequest request = authorizedRequest(bases_.api + endpoint);
  request.body = body;
  request.headers.emplace_back("Content-Type", "application/json");
  return objectOrEmpty(DropboxSend::send(request, cancel, seams_.sleep));
}

std::optional<std::int64_t> Dropbox::size(const std::string& local, const Cancel& cancel) {
  ready(cancel);
  const auto path = dropboxPath(local);
  if (!path) return std::nullopt;
  const Json answer = rpc("2/files/get_metadata", DropboxSend::headerJSON({{"path", *path}}), cancel);
  const Json* size = member(answer, "size");
  if (size == nullptr || !size->is_number()) return std::nullopt;
  // Tested first because is_number_integer() is true for unsigned values too. A value above the
  // signed maximum would turn negative in the cast, so it counts as no size.
  if (size->is_number_unsigned()) {
    const auto value = size->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (size->is_number_integer()) return size->get<std::int64_t>();
  const double value = size->get<double>();
  // The bounds lie just inside the signed 64-bit range, beyond which the cast is undefined.
  // Written as a negation, the test would reject NaN as well. A fraction is cut off: 12.7 gives
  // 12.
  if (!(value > -9.2e18 && value < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void Dropbox::download(const std::string& local, const std::string& destination, const Cancel& cancel) {
  ready(cancel);
  const auto path = dropboxPath(local);
  if (!path) throw ReadError::unreadable(std::string(kNotInDropbox));
  const std::string wrong = PathParts::of(local).name + " didn't download correctly. Try again.";

  DropboxRequest request = authorizedRequest(bases_.files + "2/files/download");
  request.headers.emplace_back("Dropbox-API-Arg", DropboxSend::headerJSON({{"path", *path}}));

  // The body lands beside the destination, so that putting it in place is one atomic
  // rename and a reader never meets half a file.
  const std::string folder = PathParts::of(destination).folder;
  SafeFiles::makeFolders(folder, 0700);
  // Declared before the request is sent, so every throw below removes the partial file.
  Leftover temp{joinPath(folder, "." + newUuid())};
  // The hash is taken of the bytes as they are written, while the body streams in, so
  // proving a large file costs no second read of it.
  ContentHasher hasher;
  const DropboxReply reply = DropboxSend::send(request, temp.path, cancel, seams_.sleep, &hasher);

  const std::string* result = reply.header("dropbox-api-result");
  if (result == nullptr) throw ReadError::unreadable(wrong);
  const auto expected = textMember(objectOrEmpty(*result), "content_hash");
  // Without an expected hash the download is refused rather than accepted unproved.
  if (!expected || hasher.finish() != *expected) throw ReadError::unreadable(wrong);

  // The copy stands in for the online file when a project is read: after a crash it must
  // be whole, not an empty name.
  {
    FileHandle written = FileHandle::openRegular(temp.path);
    if (::fsync(written.fd()) != 0) throwFileError(errno, "write", destination);
  }
  if (std::rename(temp.path.c_str(), destination.c_str()) != 0) {
    throwFileError(errno, "move the download to", destination);
  }
  // Set only once the rename has succeeded; from here the temporary name is gone and there is
  // nothing to remove.
  temp.moved = true;
  // Syncing the file doesn't cover its new directory entry, which belongs to the folder.
  SafeFiles::syncFolder(folder);
}

// Builds its request by hand rather than through authorizedRequest(): it is static, and ready()
// calls it just when no usable token exists.
Json Dropbox::tokenRequest(const Form& fields, const Cancel& cancel, const std::string& api, const Sleeper& sleep) {
  DropboxRequest request;
  request.url = api + "oauth2/token";
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = formBody(fields);
  return objectOrEmpty(DropboxSend::send(request, cancel, sleep));
}

// Names go in unescaped, so callers must pass plain ones. The fields a = "x y" and b = "1" give
// "a=x%20y&b=1"; a value that isn't valid UTF-8 leaves just its name and "=".
std::string Dropbox::formBody(const Form& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name + "=" + formValue(value);
  }
  return body;
}

std::string Dropbox::dropboxFolder(Account account) {
  const auto accounts = Cloud::dropboxAccountsIn(Folders::home());
  if (!accounts) return "";
  const auto entry = accounts->find(account == Account::team ? "business" : "personal");
  // The entry may exist without a path, so both are checked before the inner value is read.
  const std::string folder = entry != accounts->end() && entry->second ? *entry->second : "/";
  return canonicalPath(folder);
}

std::string Dropbox::contentHash(const std::string& path, const Cancel& cancel) {
  FileHandle file = FileHandle::openRegular(path);
  ContentHasher hasher;
  Bytes block(ContentHasher::kBlock);
  for (;;) {
    // Checked before each read, so a cancellation waits for at most one block of reading, plus the
    // hasher's destructor waiting for its running tasks.
    throwIfCancelled(cancel);
    const std::size_t got = file.read(block);
    if (got == 0) break;
    // A read may return less than a full block; the hasher regroups the bytes, so the hash doesn't
    // depend on read sizes.
    hasher.add(ByteView(block).first(got));
  }
  return hasher.finish();
}

}  // namespace vantrel
