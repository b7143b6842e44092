#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/online/DropboxSend.h"
#include "core/platform/Cancel.h"

namespace vantrel {

// What tests replace in a Dropbox client: the waits between repetitions and the clock
// that token expiry is measured on.
struct DropboxSeams {
  using Clock = std::chrono::steady_clock;
  Sleeper sleep = DropboxSend::sleepFor;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The client of the Dropbox HTTP API (version 2) for one connected account: keeps a
// short-lived access token fresh from the refresh token, learns once who the account is
// and where its Dropbox folder lies on this machine, maps local paths into that Dropbox,
// sizes files, downloads them proved by Dropbox's content hash, and revokes its token.
//
// Made and kept by the application, one per connected account; not copyable. Every
// operation may be called from any thread, several at once: the token and account facts
// sit behind a mutex that is never held while a request is on the network, so two
// operations that both find the token about to expire both refresh (the later answer
// wins). Failures reach the caller as ReadError::unreadable with a finished sentence,
// the platform's file error, or Cancelled. The app key and tokens appear in no message.
class Dropbox {
 public:
  using Clock = DropboxSeams::Clock;
  using Json = nlohmann::json;
  // The form fields of a token request, sent in this order.
  using Form = std::vector<std::pair<std::string, std::string>>;

  // The two roots requests are made under: RPC and token endpoints, content endpoints.
  // Each ends with "/".
  struct Bases {
    std::string api;
    std::string files;
  };

  using Seams = DropboxSeams;

  // A client for a real sign-in: it always talks to Dropbox's own HTTPS hosts, whatever
  // VANTREL_DROPBOX says, so a real refresh token never goes to a local server.
  Dropbox(std::string key, std::string refresh, Seams seams = {});
  Dropbox(const Dropbox&) = delete;
  Dropbox& operator=(const Dropbox&) = delete;

  // A client for the local server of testServer(), signed in with a placeholder key and
  // token; nothing when there is no test server.
  static std::unique_ptr<Dropbox> pretend(Seams seams = {});

  // VANTREL_DROPBOX as a base address, kept only when it is a URL whose host is exactly
  // "127.0.0.1"; read once per process, on first use.
  static std::optional<std::string> testServer();
  // From now on testServer() is nothing, whatever VANTREL_DROPBOX says: the application's
  // normal runs call it first thing, so that only a self-check can be pointed at a local
  // server.
  static void refuseTestServer();
  // Tests only: the next use of testServer() reads the environment again.
  static void forgetTestServerForTesting();
  // Dropbox's own HTTPS hosts.
  static Bases dropboxHosts();
  // Both roots at testServer() when it is set, else dropboxHosts().
  static Bases baseURLs();

  const std::string& api() const { return bases_.api; }
  const std::string& files() const { return bases_.files; }

  // The account's e-mail address (empty when Dropbox gave none), after ready().
  std::string name(const Cancel& cancel = {});
  // Revokes the access token; never fails, every trouble is ignored.
  void leave(const Cancel& cancel = {}) noexcept;

  // Refreshes the access token when fewer than 60 seconds of it are left, and looks up
  // the account once per client.
  void ready(const Cancel& cancel = {});
  // The Dropbox path of a local file: its real path below the connected Dropbox folder,
  // in composed form (NFC), beginning with "/". Nothing outside that folder, for the
  // folder itself, and while the folder is not known.
  std::optional<std::string> dropboxPath(const std::string& local) const;
  // A POST to `url` with the bearer token and, when the account has a root namespace,
  // the path root.
  DropboxRequest authorizedRequest(const std::string& url) const;
  // An RPC call under api(): the answer as a JSON object; an answer that is not one gives
  // an empty object. Does not call ready().
  Json rpc(const std::string& endpoint, const std::string& body, const Cancel& cancel = {});
  // The file's size in bytes; nothing for a path outside the Dropbox folder or an answer
  // without a size (a folder).
  std::optional<std::int64_t> size(const std::string& local, const Cancel& cancel = {});
  // Downloads the Dropbox copy of `local` to `destination` (the caller's choice, never
  // taken from the answer): its folder is made with mode 0700, the body streams into a
  // hidden temporary file beside it, is proved by the "content_hash" of the answer's
  // "Dropbox-API-Result" and then atomically renamed over whatever was at `destination`.
  // Every failure leaves no temporary file and `destination` as it was.
  void download(const std::string& local, const std::string& destination, const Cancel& cancel = {});

  // The token endpoint under `api` (Dropbox's own host unless a pretend client passes its
  // local server): a form POST without authorization; the answer as a JSON object, or an
  // empty one when it is not.
  static Json tokenRequest(const Form& fields, const Cancel& cancel = {}, const std::string& api = dropboxHosts().api,
                           const Sleeper& sleep = DropboxSend::sleepFor);
  // The form body: each name as it stands, "=", and the value with everything escaped
  // but letters, marks and digits of any script and "-", ".", "_", "~"; joined by "&".
  static std::string formBody(const Form& fields);
  // The real path of the account's Dropbox folder from ~/.dropbox/info.json: the
  // "business" entry for a team account, else "personal"; "/" when the entry or its path
  // is missing; the empty text when the file is missing or not an object of objects.
  enum class Account { personal, team };
  static std::string dropboxFolder(Account account);
  // Dropbox's content hash of a file, read in 4 MiB blocks. Throws FileError.
  static std::string contentHash(const std::string& path, const Cancel& cancel = {});

  // The sign-in: the authorization-code flow with a proof key (PKCE) for the app key the
  // user supplies. The redirect is the loopback address whose one-shot listener the
  // caller runs; page() and finish() must be given the same one.

  // The permissions asked for: reading the account, file metadata and contents.
  static constexpr std::string_view scopes = "account_info.read files.metadata.read files.content.read";
  // A fresh verifier (or state): 64 upper-case hexadecimal digits from the system's
  // cryptographic random source.
  static std::string secret();
  // The proof's challenge: base64url, without padding, of the SHA-256 of its bytes.
  static std::string challenge(std::string_view proof);
  // The authorize page for one sign-in, its eight query fields sorted by name.
  static std::string page(const std::string& key, const std::string& proof, const std::string& state,
                          const std::string& redirect);
  // Trades the code the redirect brought for the refresh token, at testServer() when
  // it is set. Throws ReadError "Dropbox didn't finish the sign-in. Try again." when the
  // answer holds none, the worded refusals of tokenRequest(), or Cancelled.
  static std::string finish(const std::string& key, const std::string& code, const std::string& proof,
                            const std::string& redirect, const Cancel& cancel = {});

  static constexpr std::string_view kSignedOut = "Dropbox signed Vantrel out. Connect it again.";
  static constexpr std::string_view kNotInDropbox = "That file isn't in the Dropbox you connected.";

 private:
  Dropbox(std::string key, std::string refresh, Bases bases, Seams seams);

  // The token and account facts; guarded by `lock_`.
  struct State {
    std::string token;
    Clock::time_point until = Clock::time_point::min();
    std::optional<std::string> root;  // empty once looked up and not given
    std::string home;
    std::string account;
  };

  const std::string key_;
  const std::string refresh_;
  const Bases bases_;
  const Seams seams_;
  mutable std::mutex lock_;
  State state_;
};

}  // namespace vantrel
