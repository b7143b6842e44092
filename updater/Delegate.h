#pragma once

#include "updater/update/Updater.h"

namespace vantrel::updater {

class Helper;

// Answers the update layer's events for the helper: the channels it may install, the log
// lines, and the hold of an install until the application is idle or gone. Called on the
// main thread; the Helper must outlive it.
class Delegate : public update::Delegate {
 public:
  explicit Delegate(Helper& helper) : helper_(helper) {}

  std::set<std::string> allowedChannels() override;
  void didFindValidUpdate(const update::Item& item) override;
  void didNotFindUpdate() override;
  void didDownloadUpdate(const update::Item& item) override;
  bool willInstallUpdateOnQuit(const update::Item& item, std::function<void()> installNow) override;
  void willInstallUpdate(const update::Item& item) override;
  void didAbortWithError(const update::Error& error) override;
  bool supportsGentleScheduledUpdateReminders() override { return true; }

 private:
  Helper& helper_;
};

}  // namespace vantrel::updater
