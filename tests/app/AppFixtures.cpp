/*
 * Gives the app tests a private environment, sample project folders on disk and control over
 * background jobs. A Blocker occupies a job until it is released, so a test can look at the state
 * in between; finishJobs then waits for the work.
 */
#include "tests/app/AppFixtures.h"

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel::testing {

// Must run before the Qt application is constructed, which is when QT_QPA_PLATFORM is read.
void useOwnEnvironment(const TempDir& home) {
  const struct {
    const char* name;
    std::string value;
  } environment[] = {
      {"HOME", home.path()},
      {"XDG_DATA_HOME", home.folder(".local/share")},
      {"XDG_DATA_DIRS", home.folder("share")},
      {"XDG_CONFIG_HOME", home.folder(".config")},
      {"XDG_CACHE_HOME", home.folder(".cache")},
      {"XDG_STATE_HOME", home.folder(".local/state")},
      {"XDG_RUNTIME_DIR", home.folder("run")},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"TZ", "America/New_York"},
  };
  for (const auto& [name, value] : environment) setenv(name, value.c_str(), 1);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  // The C library takes up the changed TZ here.
  tzset();
}

// Keeps handling events while it waits; false after 20 seconds.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

void finishJobs(Background& background) { background.waitForDone(); }

void runSteps() { QCoreApplication::sendPostedEvents(); }

// Each project links one clip that exists and one that is never written. A count of 3 gives Edit
// 1, Comp 2 and Edit 3, with three links missing.
std::string projectFolder(const TempDir& disk, const std::string& relative, int count) {
  const std::string folder = disk.folder(relative);
  for (int n = 1; n <= count; ++n) {
    const std::string here = disk.write(relative + "/Footage/clip " + std::to_string(n) + ".mov", "media");
    const std::string gone = folder + "/Footage/gone " + std::to_string(n) + ".mov";
    if (n % 2 == 1) {
      disk.write(relative + "/Edit " + std::to_string(n) + ".prproj", PremiereBuilder().clip(here).clip(gone).gzip());
    } else {
      disk.write(relative + "/Comp " + std::to_string(n) + ".aep",
                 aep::write({.top = {aep::footage(aep::recordJson({.fullpath = here})),
                                     aep::footage(aep::recordJson({.fullpath = gone}))}}));
    }
  }
  return folder;
}

Blocker::Blocker(Background& background) {
  // The task captures the gate, not the Blocker. Its wait ends on release or on cancellation.
  background.start(Priority::user, nullptr, [gate = gate_](const Task& task) {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, task.cancel(), [&] { return gate->open; });
  });
}

Blocker::~Blocker() { release(); }

void Blocker::release() {
  {
    // Setting the flag under the mutex keeps a task about to sleep from missing the notification.
    const std::lock_guard guard(gate_->mutex);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

json::Json readJson(const std::string& path) { return json::parse(readText(path)); }

}  // namespace vantrel::testing
