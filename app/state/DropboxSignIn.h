#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/DropboxAccount.h"
#include "app/state/Keychain.h"
#include "app/state/RedirectListener.h"

namespace vantrel {

class Dropbox;

// The application's connection to the user's Dropbox: the app key the user supplies, the
// web sign-in in the system browser (authorization code with a proof key, the browser
// coming back to a one-shot listener on 127.0.0.1), the refresh token kept in the
// keychain as the item "Vantrel Dropbox" and the key in "dropbox-app-key.txt" in the data
// folder, both read again at the next start; and the way out (the token revoked, both
// stores and the download cache cleared).
//
// One per run, owned by the Checker. Lives on the main thread; every field changes there
// and `changed` follows each change. The keychain, the key file and Dropbox are only
// reached from background jobs. The token lives in the keychain and inside the client,
// never in a field, a log line or a message.
class DropboxSignIn : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "Vantrel Dropbox";
  static constexpr const char* kKeyFile = "dropbox-app-key.txt";

  struct Services {
    std::shared_ptr<Keychain> keychain;
    // Opens the authorize page in the user's browser; false when none could be opened.
    std::function<bool(const std::string& url)> browser = [](const std::string&) { return false; };
    std::chrono::milliseconds redirectLife = RedirectListener::kLife;
  };

  // `data`: the data folder (made when the key is first stored). `background` outlives
  // this object.
  DropboxSignIn(Background& background, std::string data, Services services, QObject* parent = nullptr);
  ~DropboxSignIn() override;

  const std::string& key() const { return key_; }
  void setKey(std::string key);
  // The connected account's e-mail address; present means connected.
  const std::optional<std::string>& who() const { return who_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // The connected client, or null; shared with the jobs that use it.
  std::shared_ptr<Dropbox> box() const { return box_; }
  // A sign-in waits for the browser to come back.
  bool waiting() const { return listener_ != nullptr; }
  // The listener of the sign-in that waits, for tests; null otherwise.
  RedirectListener* listener() const { return listener_; }
  Services& services() { return services_; }

  // Restores the stored connection, once per run; `then` runs on the main thread once
  // that has ended (at once, at the next turn of the event loop, when it has).
  void open(std::function<void()> then = {});
  // Asks Dropbox again who the account is; a failure drops the client (the stores stay).
  void refreshWho(std::function<void()> then = {});
  // Checks the key, opens the authorize page and waits for the browser to come back.
  void connect();
  // Revokes the token and forgets the connection, the stores and the downloaded copies.
  void disconnect(std::function<void()> then = {});

  // Publishes the given fields as they are, for pictures of the page; nothing stored is
  // read afterwards.
  void showForPictures(std::string key, std::optional<std::string> who, std::optional<std::string> problem);

  static constexpr const char* kNotAKey = "That isn't an app key. It's short, with only letters and numbers.";
  static constexpr const char* kUnfinished = "Dropbox didn't finish the sign-in. Try again.";
  static constexpr const char* kNoBrowser = "Vantrel couldn't open your browser. Try again.";
  static constexpr const char* kNoKeyring = "No keyring is running, so this sign-in lasts only until Vantrel quits.";

 signals:
  void changed();

 private:
  void publish() { emit changed(); }
  // The browser came back with `code`: trades it for the token and keeps it.
  void finish(const std::string& key, const std::string& code, const std::string& proof, const std::string& redirect);
  void endListener();
  std::string keyFile() const;

  Background& background_;
  const std::string data_;
  Services services_;
  std::string key_;
  std::optional<std::string> who_;
  std::optional<std::string> problem_;
  std::shared_ptr<Dropbox> box_;
  bool opened_ = false;
  bool openEnded_ = false;
  std::vector<std::function<void()>> openWaiting_;
  QPointer<RedirectListener> listener_;
  std::optional<Job> job_;
};

// The sign-in as the Settings page sees it: who is connected, the stored connection
// restored (once per run) and the way out. Main thread; `signIn` outlives it.
class SignInAccount final : public DropboxAccount {
  Q_OBJECT

 public:
  explicit SignInAccount(DropboxSignIn& signIn);
  std::optional<std::string> who() const override { return signIn_.who(); }
  // Nothing to call off once asked: the restore is shared by every page and ends by itself.
  void open(std::stop_token stop) override;
  void disconnect() override { signIn_.disconnect(); }

 private:
  DropboxSignIn& signIn_;
};

}  // namespace vantrel
