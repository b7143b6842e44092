#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

// The software-update layer of the updater helper: it reads the feed, downloads the newest
// allowed build, checks its signature, unpacks it beside the application folder and swaps it
// in place of the installed one. The helper drives it; the layer knows nothing of the
// helper's protocol with the application.
//
// The application folder (the "host folder") carries Info.json. The keys the layer reads:
//   "identifier"  the application's identifier ("app.vantrel.Vantrel"); an update must carry
//                 the same one
//   "version"     the version shown to people ("2.1")
//   "build"       the build number, decimal digits ("42"); only a higher build is installed
//   "executable"  the program's file name inside the folder ("vantrel"), started after a swap
//                 and looked for to tell whether the application still runs
//   "feed"        the address of the feed: https, or http to 127.0.0.1 only
//   "publicKey"   the Ed25519 public key, 32 bytes in standard base64, that signs the
//                 archives; read from the installed folder, never from the feed or an update
//
// The feed is one JSON document:
//   {"items": [{"version": "2.1", "build": "42", "channel": "canary", "url": "Vantrel-42.tar.gz",
//               "size": 123456, "sha256": "<64 hex digits>", "signature": "<base64>",
//               "notes": "What changed."}]}
// "channel" is optional (absent or "" is the default channel, always allowed); "url" may be
// relative to the feed's address; "signature" is the Ed25519 signature of the whole
// archive; "notes" is plain text. The feed itself is not signed (it comes over HTTPS); the
// archive is, and nothing of it is unpacked before its size, SHA-256 and signature have
// passed. An archive (a tar, plain or compressed with gzip, xz, zstd or bzip2) holds the
// application folder's contents at its top level: Info.json, the program, Helpers/,
// Resources/. scripts/sign-update makes one with its feed item.
//
// Beside the application folder (in its parent), the layer works in staging folders named
// ".<folder name>.update-XXXXXX": the downloaded archive ("archive"), and the unpacked
// folder under the application folder's own name, which after the swap holds the old
// version until the new one has started (its program has been executed), then goes. A
// staging folder is locked (flock) while its updater lives; start() removes those that no
// live updater holds (what a killed helper left behind).

namespace vantrel::update {

class Staging;

// One update of the feed.
struct Item {
  std::string version;  // shown to people
  std::string build;    // decimal digits
  std::uint64_t buildNumber = 0;
  std::string channel;     // "" for the default channel
  std::string url;         // absolute, resolved against the feed's address
  std::uint64_t size = 0;  // bytes of the archive
  std::string sha256;      // lower-case hex
  std::string signature;   // base64 of the 64-byte Ed25519 signature
  std::string notes;
};

// Why a check, a download or an install failed. Each has its sentence; a test tells by the
// code which check fired.
enum class Refusal {
  noInfo,           // the installed Info.json is missing or lacks a key the layer needs
  badFeedAddress,   // not https (nor http to 127.0.0.1), or not an address
  badPublicKey,     // not 32 bytes of base64
  feedUnreachable,  // the feed could not be fetched
  badFeed,          // the feed is not the JSON described above
  downloadFailed,   // the archive could not be fetched
  wrongSize,        // shorter or longer than the feed states
  wrongSha256,
  badSignature,
  notNewer,     // the update's build is not above the installed one (a downgrade)
  pathOutside,  // an archive path with ".." components
  absolutePath,
  linkOutside,      // a symbolic or hard link that leaves the folder
  specialFile,      // a device, FIFO or socket
  badArchive,       // libarchive could not read or write it
  otherIdentifier,  // the staged Info.json names another application
  wrongBuild,       // the staged Info.json does not name the item's build
  noProgram,        // the staged folder lacks the executable program its Info.json names
  otherDrive,       // the staging folder is not on the application folder's drive
  swapFailed,       // the exchange or the start of the new version failed (undone)
  fileError,        // the staging folder could not be made or written
};

struct Error {
  Refusal refusal;
  std::string sentence;  // one sentence for people, ending with a full stop
};

// The events of an update session, answered by the helper. All are called on the thread
// that owns the Updater (the helper's main thread), never while the Updater's own state is
// inconsistent; a callback may call the Updater back.
class Delegate {
 public:
  virtual ~Delegate() = default;
  // The channels beyond the default one that may be installed ({"canary"} or none).
  virtual std::set<std::string> allowedChannels() = 0;
  // The feed names an update newer than the installed build on an allowed channel.
  virtual void didFindValidUpdate(const Item& item) = 0;
  // The feed names none.
  virtual void didNotFindUpdate() = 0;
  // The archive is downloaded and has passed its size, SHA-256 and signature checks.
  virtual void didDownloadUpdate(const Item& item) = 0;
  // A background check has staged an update (unpacked and checked beside the application
  // folder) and holds its install until the application quits. `installNow` starts the
  // install at once (call it on the Updater's thread); it may be called again later (it then
  // announces the install again), and is a no-op once the update is installed, replaced by
  // a newer one or the Updater is gone. Return true when the caller takes charge of the
  // install; either way a held update whose install never began is installed by
  // applicationWillTerminate() when the application no longer runs. A later background
  // check hands over a newer update the same way, or this one again when none is newer.
  virtual bool willInstallUpdateOnQuit(const Item& item, std::function<void()> installNow) = 0;
  // The install begins (after `installNow`, or after the user's "Install and Relaunch",
  // which holds nothing): the layer now waits for the application's program to end, then
  // swaps the folders and starts the new version; when it cannot be started the swap is
  // undone. The helper asks the application to quit.
  virtual void willInstallUpdate(const Item& item) = 0;
  // The check, download or install stopped; nothing was installed.
  virtual void didAbortWithError(const Error& error) = 0;
  // The layer never nags: a background check that finds an update shows no window. The
  // helper answers yes; the answer is kept for completeness of the delegate.
  virtual bool supportsGentleScheduledUpdateReminders() { return true; }
};

// The standard windows, shown for user-initiated checks only. The helper implements them
// with widgets; tests use a fake. Called on the Updater's thread.
class Ui {
 public:
  virtual ~Ui() = default;
  enum class Choice { installAndRelaunch, later };
  // "A new version is available" with the version and the notes, and the buttons "Install
  // and Relaunch" and "Later"; `answer` is called once with the choice (a closed window is
  // "Later"), on the Updater's thread, possibly after the call returns.
  virtual void showUpdateFound(const Item& item, std::function<void(Choice)> answer) = 0;
  // The user's check found nothing newer.
  virtual void showUpToDate(const std::string& version) = 0;
  // The user's check failed: the error's sentence.
  virtual void showError(const std::string& sentence) = 0;
};

// The updater for one application folder. Made and used on one thread that runs a Qt event
// loop (the helper's main thread); the network, the checks, the unpacking and the wait for
// the application run on a worker thread of its own, whose results come back through that
// event loop. The Delegate and the Ui must outlive it. Destroying it stops any work under
// way (a download is cut short; a swap already begun completes or is undone).
class Updater : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kName = "The update layer";

  // What the layer reaches outside itself; the defaults serve the helper, tests replace some.
  struct Options {
    // Where staging folders are made; empty: the application folder's parent.
    std::filesystem::path stagingParent;
    // Whether the application's program runs; default: a process other than this one whose
    // /proc/<pid>/exe is the folder's "executable".
    std::function<bool()> hostRunning;
    // How often the wait for the application's end looks, in milliseconds.
    int hostPollMs = 200;
  };

  Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui);
  Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui, Options options);
  ~Updater() override;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Reads the installed Info.json (identifier, build, executable, feed, public key), removes
  // leftover staging folders and starts the scheduled checks. Returns the error's sentence
  // when it cannot start; nothing else works then.
  std::optional<std::string> start();

  // Seconds between scheduled background checks (counted from start or the last change).
  double checkInterval() const { return checkInterval_; }
  void setCheckInterval(double seconds);

  // Whether a check may start now: started, and no check, download or install under way.
  bool canCheck() const { return canCheck_; }

  // A user-initiated check: the Ui shows what it finds, asks before installing, and shows
  // errors. With an update already held it asks at once. Both checks do nothing while
  // canCheck() is false: a caller that must check waits for canCheckChanged(true).
  void checkForUpdates();
  // A background check: no windows; a found update is downloaded, staged and held
  // (Delegate::willInstallUpdateOnQuit).
  void checkForUpdatesInBackground();

  // The helper is ending: a held update that was never started is installed now, without
  // starting the application (it quit on its own). Blocks until the swap is done; safe to
  // call more than once.
  void applicationWillTerminate();

  // The installed build, as read at start.
  const std::string& installedBuild() const { return installedBuild_; }

 signals:
  void canCheckChanged(bool canCheck);

 private:
  struct Work;
  enum class Session { user, background };
  enum class After { hold, install };  // what a staged update waits for
  void check(Session session);
  void checked(const std::optional<Item>& found);
  void askUser(const Item& item);
  void userAnswered(const Item& item, Ui::Choice choice);
  void download(const Item& item, After after);
  void staged(const Item& item, const std::shared_ptr<Staging>& staging, After after);
  void offerHeld();
  void installHeld(const std::string& build, Session session);
  void installed();
  void failed(const Error& error);
  void setCanCheck(bool value);

  std::filesystem::path hostFolder_;
  Delegate& delegate_;
  Ui& ui_;
  Options options_;
  double checkInterval_ = 86400;
  bool canCheck_ = false;
  std::string installedBuild_;
  QTimer schedule_;
  std::unique_ptr<Work> work_;
};

}  // namespace vantrel::update
