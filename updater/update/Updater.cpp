#include "updater/update/Updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/platform/FileError.h"
#include "updater/update/ArchiveCheck.h"
#include "updater/update/Feed.h"
#include "updater/update/Fetch.h"
#include "updater/update/HostInfo.h"
#include "updater/update/Refused.h"
#include "updater/update/Staging.h"
#include "updater/update/Swap.h"
#include "updater/update/Unpack.h"

namespace vantrel::update {

namespace {

// A feed is a short list; anything far larger is not one.
constexpr std::size_t kFeedCap = 1024 * 1024;
constexpr const char* kArchiveName = "archive";

// The staged folder's Info.json must be this application's, at the item's build.
void checkStaged(const std::filesystem::path& staged, const HostInfo& host, const Item& item) {
  const InfoKeys keys = readInfoKeys(staged);
  if (!keys.identifier) {
    throw Refused(Refusal::otherIdentifier, "The update holds no Info.json with an identifier at its top level.");
  }
  if (*keys.identifier != host.identifier) {
    throw Refused(Refusal::otherIdentifier,
                  "The update is for another application (" + *keys.identifier + "), not " + host.identifier + ".");
  }
  const auto build = keys.build ? buildNumber(*keys.build) : std::nullopt;
  if (!build || *build != item.buildNumber) {
    throw Refused(Refusal::wrongBuild, "The update's Info.json names build " + keys.build.value_or("none") +
                                           ", not the build " + item.build + " its feed states.");
  }
  // Installed without it, the application could not start again (nor take a later update).
  struct stat program {};
  const bool named = keys.executable && !keys.executable->empty() && keys.executable->find('/') == std::string::npos;
  if (!named || ::lstat((staged / *keys.executable).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
      (program.st_mode & S_IXUSR) == 0) {
    throw Refused(Refusal::noProgram, "The update does not hold the program its Info.json names.");
  }
}

Error errorOf(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const Refused*>(&error)) return refused->error();
  return Error{Refusal::fileError, sentenceOf(error)};
}

}  // namespace

// The state the worker thread shares with the Updater's thread. Everything but `stop` is
// touched on the Updater's thread only; a job receives copies of what it needs and hands
// its results back through the event loop.
struct Updater::Work {
  enum class Busy { none, checking, asking, downloading, installing, installed };

  bool started = false;
  HostInfo host;
  std::filesystem::path stagingParent;
  std::function<bool()> hostRunning;
  Busy busy = Busy::none;
  bool userSession = false;  // the running session began with the user's check
  std::optional<Item> held;
  std::shared_ptr<Staging> staging;  // of `held`
  std::atomic<bool> stop{false};
  std::thread thread;
  std::uint64_t generation = 0;  // the number of the latest job; Updater's thread only

  // Runs `job` on the worker thread with its number; the previous job has ended (it
  // delivers its result last).
  void run(const std::function<void(std::uint64_t)>& job) {
    if (thread.joinable()) thread.join();
    stop.store(false);
    thread = std::thread(job, ++generation);
  }
  // Ends the running job: a transfer or a wait is cut short, a swap under way completes.
  // What it delivers afterwards is dropped.
  void halt() {
    stop.store(true);
    if (thread.joinable()) thread.join();
    stop.store(false);
    ++generation;
  }
  // Hands a job's result to the Updater's thread (through `context`'s event loop), where
  // it runs unless a later job began or the job was halted meanwhile. Worker thread.
  void deliver(QObject* context, std::uint64_t of, std::function<void()> result) {
    QMetaObject::invokeMethod(
        context,
        [this, of, result = std::move(result)] {
          if (generation == of) result();
        },
        Qt::QueuedConnection);
  }
};

namespace {

// flock on a folder, held for the object's life; waits for another holder to let go. A
// folder that cannot be opened or locked is not locked (the swap goes on as it would have
// without a second helper).
class SwapLock {
 public:
  explicit SwapLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~SwapLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;

 private:
  int fd_;
};

// Replaces the installed folder with the staged one, checked once more now that the
// application has ended; with `relaunch`, starts the new version and undoes the swap when
// it cannot be started. The old version goes with the staging folder. Worker thread, or
// the Updater's thread at its end.
void installStaged(const std::filesystem::path& hostFolder, const HostInfo& host, Staging& staging, const Item& item,
                   bool relaunch) {
  // Two helpers of one application may both hold an update: the look at the installed
  // build and the swap happen under a lock on the folder that holds the application.
  const SwapLock lock(hostFolder.parent_path());
  const InfoKeys installed = readInfoKeys(hostFolder);
  const auto installedBuild = installed.build ? buildNumber(*installed.build) : std::nullopt;
  if (!installed.identifier || *installed.identifier != host.identifier) {
    throw Refused(Refusal::otherIdentifier,
                  "The installed folder is no longer " + host.identifier + "; the update was not installed.");
  }
  if (installedBuild && *installedBuild >= item.buildNumber) {
    throw Refused(Refusal::notNewer, "The update (build " + item.build + ") is not newer than the installed build " +
                                         *installed.build + ".");
  }
  if (!sameDrive(staging.folder(), hostFolder)) {
    throw Refused(Refusal::otherDrive, "The update's staging folder is on another drive than the application.");
  }
  const std::filesystem::path staged = staging.folder() / hostFolder.filename();
  exchangeFolders(staged, hostFolder);
  if (relaunch) {
    const InfoKeys fresh = readInfoKeys(hostFolder);
    const bool named =
        fresh.executable && !fresh.executable->empty() && fresh.executable->find('/') == std::string::npos;
    try {
      startDetached(hostFolder / (named ? *fresh.executable : host.executable));
    } catch (const Refused&) {
      exchangeFolders(staged, hostFolder);
      throw;
    }
  }
  staging.remove();
}

}  // namespace

Updater::Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui)
    : Updater(std::move(hostFolder), delegate, ui, Options{}) {}

Updater::Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui, Options options)
    : hostFolder_(std::move(hostFolder)),
      delegate_(delegate),
      ui_(ui),
      options_(std::move(options)),
      work_(std::make_unique<Work>()) {
  schedule_.setSingleShot(false);
  connect(&schedule_, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater() {
  // Results still queued for this object are dropped with it.
  work_->halt();
}

std::optional<std::string> Updater::start() {
  if (work_->started) return std::nullopt;
  if (sodium_init() < 0) return std::string("The signature library could not start.");
  std::error_code error;
  const auto folder = std::filesystem::canonical(hostFolder_, error);
  if (error || !std::filesystem::is_directory(folder)) {
    return "The application folder " + hostFolder_.string() + " does not exist.";
  }
  hostFolder_ = folder;
  try {
    work_->host = readHostInfo(hostFolder_);
  } catch (const Refused& refused) {
    return refused.error().sentence;
  }
  const auto parent = options_.stagingParent.empty() ? hostFolder_.parent_path() : options_.stagingParent;
  work_->stagingParent = std::filesystem::canonical(parent, error);
  if (error) return "The folder for the update's staging, " + parent.string() + ", does not exist.";
  sweepStaging(work_->stagingParent, hostFolder_.filename().string());
  work_->hostRunning = options_.hostRunning;
  if (!work_->hostRunning) {
    work_->hostRunning = [program = hostFolder_ / work_->host.executable] { return programRuns(program); };
  }
  installedBuild_ = work_->host.build;
  work_->started = true;
  setCheckInterval(checkInterval_);
  setCanCheck(true);
  return std::nullopt;
}

void Updater::setCheckInterval(double seconds) {
  checkInterval_ = std::max(seconds, 1.0);
  if (!work_->started) return;
  // QTimer counts in int milliseconds: some 24 days at most.
  const double milliseconds = std::min(checkInterval_ * 1000.0, 2147483647.0);
  schedule_.start(static_cast<int>(milliseconds));
}

void Updater::checkForUpdates() {
  if (!work_->started || work_->busy != Work::Busy::none) return;
  if (work_->held) {
    work_->userSession = true;
    askUser(*work_->held);
    return;
  }
  check(Session::user);
}

void Updater::checkForUpdatesInBackground() {
  if (!work_->started || work_->busy != Work::Busy::none) return;
  check(Session::background);
}

void Updater::check(Session session) {
  Work& work = *work_;
  const auto channels = delegate_.allowedChannels();
  const std::uint64_t floor =
      work.held ? std::max(work.host.buildNumber, work.held->buildNumber) : work.host.buildNumber;
  work.busy = Work::Busy::checking;
  work.userSession = session == Session::user;
  setCanCheck(false);
  const std::string feed = work.host.feed;
  work.run([this, &work, feed, floor, channels](std::uint64_t job) {
    try {
      const std::string text = fetchText(feed, kFeedCap, work.stop);
      auto found = newestItem(parseFeed(text, feed), floor, channels);
      work.deliver(this, job, [this, found] { checked(found); });
    } catch (const std::exception& error) {
      work.deliver(this, job, [this, failure = errorOf(error)] { failed(failure); });
    }
  });
}

void Updater::checked(const std::optional<Item>& found) {
  Work& work = *work_;
  work.busy = Work::Busy::none;
  if (!found) {
    if (work.held) {
      // Nothing newer than the update already staged: hand it over again.
      setCanCheck(true);
      if (work.userSession) {
        askUser(*work.held);
      } else {
        offerHeld();
      }
      return;
    }
    setCanCheck(true);
    delegate_.didNotFindUpdate();
    if (work.userSession) ui_.showUpToDate(work.host.version);
    return;
  }
  delegate_.didFindValidUpdate(*found);
  if (work.userSession) {
    askUser(*found);
  } else {
    download(*found, After::hold);
  }
}

void Updater::askUser(const Item& item) {
  Work& work = *work_;
  work.busy = Work::Busy::asking;
  setCanCheck(false);
  auto answered = std::make_shared<bool>(false);
  ui_.showUpdateFound(item, [self = QPointer<Updater>(this), item, answered](Ui::Choice choice) {
    if (!self || *answered) return;
    *answered = true;
    self->userAnswered(item, choice);
  });
}

void Updater::userAnswered(const Item& item, Ui::Choice choice) {
  Work& work = *work_;
  if (work.busy != Work::Busy::asking) return;  // an install began meanwhile
  work.busy = Work::Busy::none;
  if (choice == Ui::Choice::later) {
    setCanCheck(true);
    return;
  }
  if (work.held && work.held->buildNumber == item.buildNumber) {
    installHeld(item.build, work.userSession ? Session::user : Session::background);
    return;
  }
  download(item, After::install);
}

void Updater::download(const Item& item, After after) {
  Work& work = *work_;
  work.busy = Work::Busy::downloading;
  setCanCheck(false);
  const HostInfo host = work.host;
  const std::filesystem::path parent = work.stagingParent;
  const std::filesystem::path hostFolder = hostFolder_;
  work.run([this, &work, item, after, host, parent, hostFolder](std::uint64_t job) {
    try {
      auto staging = std::make_shared<Staging>(Staging::make(parent, hostFolder.filename().string()));
      try {
        if (!sameDrive(staging->folder(), hostFolder)) {
          throw Refused(Refusal::otherDrive, "The update's staging folder is on another drive than the application.");
        }
        const auto archive = staging->folder() / kArchiveName;
        fetchFile(item.url, archive, item.size, work.stop);
        checkArchive(archive, item, host.publicKey);
        work.deliver(this, job, [this, item] { delegate_.didDownloadUpdate(item); });
        const auto staged = staging->folder() / hostFolder.filename();
        std::filesystem::create_directory(staged);
        unpackArchive(archive, staged);
        checkStaged(staged, host, item);
        std::filesystem::remove(archive);
      } catch (...) {
        staging->remove();
        throw;
      }
      work.deliver(this, job, [this, item, staging, after] { staged(item, staging, after); });
    } catch (const std::exception& error) {
      work.deliver(this, job, [this, failure = errorOf(error)] { failed(failure); });
    }
  });
}

void Updater::staged(const Item& item, const std::shared_ptr<Staging>& staging, After after) {
  Work& work = *work_;
  work.busy = Work::Busy::none;
  if (work.staging) work.staging->remove();  // an older staged update, replaced
  work.held = item;
  work.staging = staging;
  if (after == After::install) {
    installHeld(item.build, work.userSession ? Session::user : Session::background);
    return;
  }
  setCanCheck(true);
  offerHeld();
}

void Updater::offerHeld() {
  const Item item = *work_->held;
  auto installNow = [self = QPointer<Updater>(this), build = item.build] {
    if (self) self->installHeld(build, Session::background);
  };
  delegate_.willInstallUpdateOnQuit(item, std::move(installNow));
}

void Updater::installHeld(const std::string& build, Session session) {
  Work& work = *work_;
  if (!work.held || work.held->build != build || work.busy == Work::Busy::installed) return;
  work.userSession = session == Session::user;
  if (work.busy == Work::Busy::installing) {
    delegate_.willInstallUpdate(*work.held);  // asked again: announce again, the wait goes on
    return;
  }
  if (work.busy == Work::Busy::checking || work.busy == Work::Busy::downloading) work.halt();
  work.busy = Work::Busy::installing;
  setCanCheck(false);
  const Item item = *work.held;
  delegate_.willInstallUpdate(item);
  if (work.busy != Work::Busy::installing) return;
  const HostInfo host = work.host;
  const std::filesystem::path hostFolder = hostFolder_;
  const auto staging = work.staging;
  const auto hostRunning = work.hostRunning;
  const int pollMs = std::max(options_.hostPollMs, 1);
  work.run([this, &work, item, host, hostFolder, staging, hostRunning, pollMs](std::uint64_t job) {
    try {
      while (hostRunning()) {
        if (work.stop.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
      }
      installStaged(hostFolder, host, *staging, item, true);
      work.deliver(this, job, [this] { installed(); });
    } catch (const std::exception& error) {
      // The swap did not happen or was undone: the staged update is not offered again.
      staging->remove();
      work.deliver(this, job, [this, failure = errorOf(error)] { failed(failure); });
    }
  });
}

void Updater::installed() {
  Work& work = *work_;
  work.busy = Work::Busy::installed;
  work.held.reset();
  work.staging.reset();
}

void Updater::failed(const Error& error) {
  Work& work = *work_;
  const bool installing = work.busy == Work::Busy::installing;
  work.busy = Work::Busy::none;
  if (installing) {
    work.staging.reset();  // removed by the install job
    work.held.reset();
  }
  setCanCheck(true);
  delegate_.didAbortWithError(error);
  if (work.userSession) ui_.showError(error.sentence);
}

void Updater::applicationWillTerminate() {
  Work& work = *work_;
  if (!work.started || work.busy == Work::Busy::installed) return;
  if (work.busy == Work::Busy::installing) {
    // An install under way finishes on its own; one still waiting for the application stops.
    work.halt();
    return;
  }
  work.halt();
  work.busy = Work::Busy::none;
  if (!work.held || !work.staging || work.hostRunning()) return;
  const Item item = *work.held;
  try {
    installStaged(hostFolder_, work.host, *work.staging, item, false);
    work.busy = Work::Busy::installed;
    work.held.reset();
    work.staging.reset();
  } catch (const std::exception& error) {
    work.staging->remove();
    work.staging.reset();
    work.held.reset();
    delegate_.didAbortWithError(errorOf(error));
  }
}

void Updater::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit canCheckChanged(value);
}

}  // namespace vantrel::update
