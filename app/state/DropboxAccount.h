#pragma once

#include <QObject>
#include <optional>
#include <stop_token>
#include <string>

namespace vantrel {

// The connected Dropbox account as the Settings page sees it: who is signed in, a way to
// load the stored connection and a way to disconnect. The sign-in itself implements it.
// Main thread only; whoChanged is emitted after who() changed.
class DropboxAccount : public QObject {
  Q_OBJECT

 public:
  // The signed-in account's name; nothing until the connection has been opened, and
  // after a disconnection.
  virtual std::optional<std::string> who() const = 0;
  // Loads the stored connection (once per run of the application) and then asks for the
  // account's name; returns at once and publishes the name later. A caller that no longer
  // waits requests `stop`.
  virtual void open(std::stop_token stop) = 0;
  // Signs out and forgets the stored connection; returns at once, publishes who() empty.
  virtual void disconnect() = 0;

 signals:
  void whoChanged();
};

// Nobody signed in, ever: what the application has until it can sign in to Dropbox.
class NoDropboxAccount final : public DropboxAccount {
  Q_OBJECT

 public:
  std::optional<std::string> who() const override { return std::nullopt; }
  void open(std::stop_token /*stop*/) override {}
  void disconnect() override {}
};

}  // namespace vantrel
