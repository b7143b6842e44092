#include "tests/app/AppFixtures.h"

#include <QCoreApplication>
#include <QTest>

#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel::testing {

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

void finishJobs(Background& background) { background.waitForDone(); }

void runSteps() { QCoreApplication::sendPostedEvents(); }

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
  background.start(Priority::user, nullptr, [gate = gate_](const Task& task) {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, task.cancel(), [&] { return gate->open; });
  });
}

Blocker::~Blocker() { release(); }

void Blocker::release() {
  {
    const std::lock_guard guard(gate_->mutex);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

json::Json readJson(const std::string& path) { return json::parse(readText(path)); }

}  // namespace vantrel::testing
