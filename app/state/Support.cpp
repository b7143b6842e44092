/*
 * Settles where this process keeps its things: one choice in a function-local static, filled by
 * replaceSupport() or, failing that, by the first support(). That first call also freezes the
 * choice under the same mutex, so a replacement has to come earlier, and the reference it returns
 * stays good after the lock is released.
 */
#include "app/state/Support.h"

#include <unistd.h>

#include <QDir>
#include <mutex>
#include <optional>

#include "core/platform/Folders.h"

namespace vantrel {
namespace {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

// Set once; never changed after the first read.
std::optional<Support>& places() {
  static std::optional<Support> value;
  return value;
}
bool& fixed() {
  static bool value = false;
  return value;
}

}  // namespace

Support Support::normal() {
  return {.data = Folders::dataFolder(),
          .settings = Folders::configHome() + "/Vantrel/Vantrel.conf",
          .instance = "vantrel-" + std::to_string(getuid()),
          .autostart = Folders::configHome() + "/autostart"};
}

Support Support::forTest(pid_t pid) {
  const std::string name = "vantrel-test-" + std::to_string(pid);
  const std::string data = QDir::tempPath().toStdString() + "/" + name;
  return {.data = data, .settings = data + "/Vantrel.conf", .instance = name, .autostart = data + "/autostart"};
}

const Support& support() {
  const std::lock_guard guard(lock());
  // Set under the same lock that fills the value, so no later replacement can change what a caller
  // already refers to.
  fixed() = true;
  if (!places()) places() = Support::normal();
  return *places();
}

bool replaceSupport(Support replacement) {
  const std::lock_guard guard(lock());
  if (fixed()) return false;
  places() = std::move(replacement);
  return true;
}

}  // namespace vantrel
