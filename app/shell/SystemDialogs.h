#pragma once

#include "app/state/Dialogs.h"

namespace vantrel {

// The questions asked with the desktop's own file dialog.
class SystemDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) override;
};

}  // namespace vantrel
