#pragma once

#include <memory>
#include <string>

namespace vantrel {

// Keeps the computer from going to sleep while long work runs: the work holds what
// hold() gives and lets it go when it ends. Any thread; never fails (where the system
// cannot be asked, nothing is held).
class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  virtual std::shared_ptr<void> hold(const std::string& reason) = 0;
};

// Holds nothing.
class StayingAsIs : public KeepAwake {
 public:
  std::shared_ptr<void> hold(const std::string& /*reason*/) override { return nullptr; }
};

}  // namespace vantrel
