#pragma once

#include "app/state/KeepAwake.h"

namespace vantrel {

// Asks systemd-logind on the system bus for an "idle" inhibitor lock, held as long as the
// file descriptor it hands back stays open. Without a system bus or logind, nothing is held
// and nothing is said. The call waits at most a few seconds, so it belongs on a worker
// thread.
class IdleInhibit : public KeepAwake {
 public:
  std::shared_ptr<void> hold(const std::string& reason) override;
};

}  // namespace vantrel
