/*
 * Holds the state of the Dropbox connection on the main thread and hands keychain, file and
 * network work to background jobs, which bring their results back through task.onMain. A sign-in
 * goes from connect() to a listener and the browser, then through the listener's signal to
 * finish(), which gets the token, stores it and publishes the client. open() rebuilds the same
 * state from what was stored, and disconnect() clears it. Jobs work on copies taken when they
 * start, so a late result may have to be compared with the current fields before it is used.
 */
#include "app/state/DropboxSignIn.h"

#include <unistd.h>

#include <QTimer>
#include <exception>
#include <utility>

#include "app/state/SecretService.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Bytes.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

// Strips blanks at both ends, as pasted text often has them: " ab12\n" becomes "ab12". A text of
// blanks alone becomes empty, which lettersAndDigits() refuses.
std::string trimmedKey(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

bool lettersAndDigits(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    // Explicit ASCII ranges keep the answer independent of the locale and refuse accented letters.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

// Who the account is, through the client: (address, none) or (none, the message).
struct Account {
  std::optional<std::string> who;
  std::optional<std::string> problem;
};
Account askWho(Dropbox& box, const Cancel& cancel) {
  try {
    return {box.name(cancel), std::nullopt};
  } catch (const Cancelled&) {
    // Passed on so that a cancelled job ends as cancelled and is not shown to the user as a
    // problem.
    throw;
  } catch (const std::exception& error) {
    return {std::nullopt, std::string(error.what())};
  }
}

// The client for a key and token; under the loopback server of the tests, its own
// client, so that a token never goes anywhere but where it came from.
std::shared_ptr<Dropbox> clientFor(const std::string& key, const std::string& token) {
  if (auto pretend = Dropbox::pretend()) return pretend;
  return std::make_shared<Dropbox>(key, token);
}

}  // namespace

DropboxSignIn::DropboxSignIn(Background& background, std::string data, Services services, QObject* parent)
    : QObject(parent), background_(background), data_(std::move(data)), services_(std::move(services)) {
  // A keychain given by the caller is kept; the system's secret service is only the default.
  if (!services_.keychain) services_.keychain = std::make_shared<SecretService>();
}

DropboxSignIn::~DropboxSignIn() {
  if (job_) job_->cancel();
}

std::string DropboxSignIn::keyFile() const { return joinPath(data_, kKeyFile); }

void DropboxSignIn::setKey(std::string key) {
  // An unchanged key emits nothing, so a receiver of `changed` that sets the same key again does
  // not start a loop.
  if (key == key_) return;
  key_ = std::move(key);
  publish();
}

void DropboxSignIn::open(std::function<void()> then) {
  if (then) {
    // The callback never runs inside open() itself: it waits for the next turn of the event loop
    // when the restore has ended, and joins the queue while it has not. This comes before the
    // opened_ test so that later callers are served too.
    if (openEnded_) {
      QTimer::singleShot(0, this, std::move(then));
    } else {
      openWaiting_.push_back(std::move(then));
    }
  }
  if (opened_) return;
  opened_ = true;
  background_.start(Priority::user, this, [this, keychain = services_.keychain, file = keyFile()](const Task& task) {
    std::optional<std::string> key;
    std::shared_ptr<Dropbox> box = Dropbox::pretend();
    // With the tests' client, neither the key file nor the keychain is read here.
    if (!box) {
      try {
        const auto bytes = SafeFiles::readWhole(file);
        if (bytes.size() > 0) key = asText(bytes.view());
      } catch (const std::exception&) {
        // No key stored.
      }
      if (key) {
        // The token is filed under the key, so both are needed. If either is missing, `box` stays
        // null and the restore ends with nobody connected and no message.
        if (const auto token = keychain->read(kService, *key)) box = clientFor(*key, *token);
      }
    }
    Account account;
    if (box) account = askWho(*box, task.cancel());
    // A client whose account cannot be named is not kept, so a restored client comes with a name.
    if (account.problem) box = nullptr;
    task.onMain([this, key = std::move(key), box = std::move(box), account = std::move(account)] {
      if (key) key_ = *key;
      // A sign-in that ended meanwhile is newer than what was stored.
      if (!box_) {
        box_ = box;
        who_ = account.who;
        // When nothing stored could be tried, a message already shown stays.
        if (box || account.problem) problem_ = account.problem;
      }
      // Set before the callbacks run, so one that calls open() again is put on the event loop. The
      // queue is emptied before the loop over it, so no callback can change the vector being
      // walked.
      openEnded_ = true;
      publish();
      for (auto& waiting : std::exchange(openWaiting_, {})) waiting();
    });
  });
}

void DropboxSignIn::refreshWho(std::function<void()> then) {
  if (!box_) {
    if (then) QTimer::singleShot(0, this, std::move(then));
    return;
  }
  background_.start(Priority::user, this, [this, box = box_, then = std::move(then)](const Task& task) {
    const Account account = askWho(*box, task.cancel());
    task.onMain([this, box, account, then] {
      // The client may have been replaced or dropped while the question was under way; its answer
      // is then discarded, but the caller's callback still runs.
      if (box_ == box) {
        who_ = account.who;
        problem_ = account.problem;
        if (account.problem) box_ = nullptr;
        publish();
      }
      if (then) then();
    });
  });
}

// Each attempt gets a fresh proof and state. The state goes to the listener and the authorize
// page, while the proof is kept in the signal handler until finish() needs it for the exchange.
void DropboxSignIn::connect() {
  const std::string key = trimmedKey(key_);
  std::string proof;
  std::string state;
  try {
    proof = Dropbox::secret();
    state = Dropbox::secret();
  } catch (const std::exception& error) {
    problem_ = error.what();
    publish();
    return;
  }
  if (!lettersAndDigits(key)) {
    problem_ = kNotAKey;
    publish();
    return;
  }
  problem_.reset();
  // A new attempt replaces one that still waits, so at most one listener is current.
  endListener();
  auto* listener = new RedirectListener(state, services_.redirectLife, this);
  if (!listener->listen()) {
    delete listener;
    problem_ = "Vantrel couldn't start the sign-in. Try again.";
    publish();
    return;
  }
  listener_ = listener;
  // The authorize page and the token exchange must name the same redirect address, so it is read
  // once and handed to both.
  const std::string redirect = listener->address();
  QObject::connect(listener, &RedirectListener::arrived, this,
                   [this, listener, key, proof, redirect](const std::string& code, const std::string& error) {
                     // A signal from a listener that has since been replaced or ended is ignored.
                     if (listener_ != listener) return;
                     endListener();
                     if (!code.empty()) {
                       finish(key, code, proof, redirect);
                     } else if (error != "access_denied") {
                       // Refused by the user in the browser: as a closed sign-in sheet, nothing to say.
                       problem_ = kUnfinished;
                     }
                     publish();
                   });
  // Waiting too long ends the sign-in as a closed sheet would: silently.
  QObject::connect(listener, &RedirectListener::expired, this, [this, listener] {
    if (listener_ != listener) return;
    endListener();
    publish();
  });
  // Without a browser nothing can come back, so the listener is ended at once and waiting() turns
  // false.
  if (!services_.browser(Dropbox::page(key, proof, state, redirect))) {
    endListener();
    problem_ = kNoBrowser;
  }
  publish();
}

void DropboxSignIn::endListener() {
  if (!listener_) return;
  RedirectListener* listener = listener_;
  // Cleared before close(), so a signal raised while closing fails the handlers' comparison.
  // deleteLater() is needed because this also runs inside the listener's own signals, where
  // deleting it directly would destroy the sender.
  listener_ = nullptr;
  listener->close();
  listener->deleteLater();
}

// The token is stored before the account's name is asked for, so a failure to get the name drops
// the client but keeps the stored token for the next start.
void DropboxSignIn::finish(const std::string& key, const std::string& code, const std::string& proof,
                           const std::string& redirect) {
  // job_ holds either a token exchange or a disconnection; starting one cancels the other.
  if (job_) job_->cancel();
  job_ = background_.start(Priority::user, this,
                           [this, key, code, proof, redirect, keychain = services_.keychain, file = keyFile(),
                            data = data_](const Task& task) {
                             std::string token;
                             try {
                               token = Dropbox::finish(key, code, proof, redirect, task.cancel());
                             } catch (const Cancelled&) {
                               return;
                             } catch (const std::exception& error) {
                               task.onMain([this, message = std::string(error.what())] {
                                 problem_ = message;
                                 publish();
                               });
                               return;
                             }
                             // Any older token under this key goes first, so a failed store does
                             // not leave it for the next start to pick up.
                             keychain->remove(kService, key);
                             const bool stored = keychain->store(kService, key, token);
                             // The key file is of use only together with a stored token, so it is
                             // not written when the keychain refused.
                             if (stored) {
                               try {
                                 SafeFiles::makeFolders(data, 0755);
                                 SafeFiles::storeWhole(file, view(key));
                               } catch (const std::exception&) {
                                 // The token is kept; the key is asked for again at the next start.
                               }
                             }
                             auto box = clientFor(key, token);
                             Account account;
                             try {
                               account = askWho(*box, task.cancel());
                             } catch (const Cancelled&) {
                               return;
                             }
                             task.onMain([this, key, box = std::move(box), account = std::move(account), stored] {
                               key_ = key;
                               box_ = account.problem ? nullptr : box;
                               who_ = account.who;
                               problem_ = account.problem;
                               // The keyring notice appears only when the account is connected, so
                               // it does not hide the reason why asking for the name failed.
                               if (!stored && who_) problem_ = kNoKeyring;
                               publish();
                             });
                           });
}

// The fields keep their values until the job has ended, so who() still answers meanwhile. key_ is
// not cleared, which lets the user connect again without typing it.
void DropboxSignIn::disconnect(std::function<void()> then) {
  endListener();
  if (job_) job_->cancel();
  job_ = background_.start(Priority::user, this,
                           [this, box = box_, key = key_, keychain = services_.keychain, file = keyFile(),
                            then = std::move(then)](const Task& task) {
                             // There may be no client, as after a failed restore; the stored token
                             // and key file are removed all the same.
                             if (box) box->leave(task.cancel());
                             // Also under the loopback server: a token stored is never left behind.
                             if (!key.empty()) keychain->remove(kService, key);
                             ::unlink(file.c_str());
                             Online::clear(0);
                             task.onMain([this, then] {
                               box_ = nullptr;
                               who_.reset();
                               publish();
                               if (then) then();
                             });
                           });
}

void DropboxSignIn::showForPictures(std::string key, std::optional<std::string> who,
                                    std::optional<std::string> problem) {
  // Nothing stored is read behind the picture.
  opened_ = true;
  // With both flags set, a later open() only schedules its callback and starts no job.
  openEnded_ = true;
  key_ = std::move(key);
  who_ = std::move(who);
  problem_ = std::move(problem);
  publish();
}

SignInAccount::SignInAccount(DropboxSignIn& signIn) : signIn_(signIn) {
  // Every change of the sign-in is passed on, so whoChanged is also emitted when only the key or
  // the message changed.
  connect(&signIn_, &DropboxSignIn::changed, this, &SignInAccount::whoChanged);
}

void SignInAccount::open(std::stop_token stop) {
  // A request already stopped does not use up the once-per-run restore, which stays available to
  // the next caller.
  if (!stop.stop_requested()) signIn_.open();
}

}  // namespace vantrel
