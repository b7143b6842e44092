/*
 * Passes update events on to the helper, reduced to the version, build or sentence it takes, and
 * answers which channels are allowed.
 */
#include "updater/Delegate.h"

#include "updater/Helper.h"

namespace vantrel::updater {

std::set<std::string> Delegate::allowedChannels() {
  if (helper_.isCanary()) return {"canary"};
  return {};
}

void Delegate::didFindValidUpdate(const update::Item& item) { helper_.found(item.version, item.build); }

void Delegate::didNotFindUpdate() { helper_.foundNothing(); }

void Delegate::didDownloadUpdate(const update::Item& item) { helper_.downloaded(item.build); }

bool Delegate::willInstallUpdateOnQuit(const update::Item& item, std::function<void()> installNow) {
  // The callback moves into the helper along with its build, so the helper can begin the install
  // at a time it chooses.
  helper_.holdForQuit(std::move(installNow), item.build);
  return true;
}

void Delegate::willInstallUpdate(const update::Item& item) { helper_.willInstall(item.build); }

void Delegate::didAbortWithError(const update::Error& error) { helper_.aborted(error.sentence); }

}  // namespace vantrel::updater
