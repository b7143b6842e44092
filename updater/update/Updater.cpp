#include "updater/update/Updater.h"

namespace vantrel::update {

struct Updater::Work {};

Updater::Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui)
    : Updater(std::move(hostFolder), delegate, ui, Options{}) {}

Updater::Updater(std::filesystem::path hostFolder, Delegate& delegate, Ui& ui, Options options)
    : hostFolder_(std::move(hostFolder)), delegate_(delegate), ui_(ui), options_(std::move(options)) {}

Updater::~Updater() = default;

std::optional<std::string> Updater::start() { return std::string("The update layer is not built yet."); }

void Updater::setCheckInterval(double seconds) { checkInterval_ = seconds; }

void Updater::checkForUpdates() {}

void Updater::checkForUpdatesInBackground() {}

void Updater::applicationWillTerminate() {}

void Updater::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit canCheckChanged(value);
}

}  // namespace vantrel::update
