#include "app/shell/Quit.h"

#include <utility>

namespace vantrel {

Quit::Quit(Checker& checker, std::function<void()> terminate, QObject* parent)
    : QObject(parent), checker_(checker), terminate_(std::move(terminate)) {}

void Quit::request() {
  if (requested_) return;
  requested_ = true;
  // A running check, a move check or a search of other folders never holds quitting up.
  if (!checker_.busy()) {
    terminate_();
    return;
  }
  emit stopping();
  checker_.stopAll([this] { terminate_(); });
}

}  // namespace vantrel
