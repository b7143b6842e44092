#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/update/Updater.h"

namespace vantrel::testing {

// An Ed25519 key pair of the test's own, made with libsodium.
struct KeyPair {
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> secretKey{};
  static KeyPair make();
  std::string publicBase64() const;
  std::string secretBase64() const;
  // The detached signature of `bytes`, in base64.
  std::string sign(const std::string& bytes) const;
};

// One entry of a tar archive that the tests write with libarchive, harmful ones included.
struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hardlink, charDevice, fifo };
  ArchiveEntry(std::string entryName, Kind entryKind = Kind::file, std::string entryData = {},
               std::string linkTarget = {}, mode_t entryMode = 0644)
      : name(std::move(entryName)),
        kind(entryKind),
        data(std::move(entryData)),
        target(std::move(linkTarget)),
        mode(entryMode) {}
  std::string name;
  Kind kind = Kind::file;
  std::string data;    // a file's contents
  std::string target;  // a link's target
  mode_t mode = 0644;
};
// A .tar.gz of the entries, in their order.
std::string tarGz(const std::vector<ArchiveEntry>& entries);

// The entries of an application folder: Info.json (identifier, version, build, executable
// "vantrel", the feed and the public key), the program (a shell script that appends its
// build to `launchLog` when started), Helpers/ and Resources/.
std::vector<ArchiveEntry> appEntries(const std::string& identifier, const std::string& build, const std::string& feed,
                                     const std::string& publicKey, const std::string& launchLog);
std::string infoJson(const std::string& identifier, const std::string& build, const std::string& feed,
                     const std::string& publicKey);

// Writes entries into `folder` as plain files (the installed application of a test).
void writeFolder(const std::string& folder, const std::vector<ArchiveEntry>& entries);

// A feed item of `archive` signed by `keys`, as JSON text fields; tests break one field.
struct FeedItem {
  std::string version, build, channel, url, sha256, signature, notes;
  unsigned long long size = 0;
  std::string json() const;
};
FeedItem itemOf(const std::string& archive, const KeyPair& keys, const std::string& build, const std::string& url);
std::string feedOf(const std::vector<FeedItem>& items);

// A loopback HTTP server on 127.0.0.1 that a test starts: "/feed.json" answers the feed
// text, any other path the bytes put there. Serves on a thread of its own until destroyed.
class FeedServer {
 public:
  FeedServer();
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;
  std::string address(const std::string& path) const;
  void put(const std::string& path, std::string body);
  // Serves `path` as `size` bytes that trickle out one every 50 ms until the client leaves.
  void stall(const std::string& path, std::size_t size);
  int requests(const std::string& path) const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// The delegate's events as lines ("found 2", "downloaded 2", "hold 2", "install 2",
// "none", "error <code>"), the install functions it was handed, and the error.
class RecordingDelegate : public update::Delegate {
 public:
  std::set<std::string> channels;
  std::vector<std::string> events;
  std::function<void()> installNow;
  std::optional<update::Error> error;

  std::set<std::string> allowedChannels() override { return channels; }
  void didFindValidUpdate(const update::Item& item) override { events.push_back("found " + item.build); }
  void didNotFindUpdate() override { events.push_back("none"); }
  void didDownloadUpdate(const update::Item& item) override { events.push_back("downloaded " + item.build); }
  bool willInstallUpdateOnQuit(const update::Item& item, std::function<void()> function) override {
    events.push_back("hold " + item.build);
    installNow = std::move(function);
    return true;
  }
  void willInstallUpdate(const update::Item& item) override { events.push_back("install " + item.build); }
  void didAbortWithError(const update::Error& failure) override {
    events.push_back("error");
    error = failure;
  }
  bool has(const std::string& event) const;
};

// The standard windows, answered at once with `choice`.
class FakeUi : public update::Ui {
 public:
  Choice choice = Choice::later;
  std::vector<std::string> shown;  // "found 2 <notes>", "up to date 1", "error <sentence>"
  void showUpdateFound(const update::Item& item, std::function<void(Choice)> answer) override {
    shown.push_back("found " + item.build + " " + item.notes);
    answer(choice);
  }
  void showUpToDate(const std::string& version) override { shown.push_back("up to date " + version); }
  void showError(const std::string& sentence) override { shown.push_back("error " + sentence); }
};

// Every regular file and link under `folder` with its contents (or link target) and mode:
// compared before and after to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder);

// Names in `folder` that begin with ".", the staging folders among them.
std::vector<std::string> hiddenNames(const std::string& folder);

}  // namespace vantrel::testing
