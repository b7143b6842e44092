#pragma once

#include "app/state/Dialogs.h"

namespace vantrel {

// The questions asked with the desktop's own dialogs, and the file manager reached over
// the session bus.
class SystemDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) override;
  std::optional<std::string> saveFile(const std::string& name, const std::string& extension) override;
  void alert(const std::string& message) override;
  // org.freedesktop.FileManager1.ShowItems; without a session bus or a file manager on it,
  // nothing.
  void reveal(const std::string& path) override;
  void revealAll(const std::vector<std::string>& paths) override;
};

}  // namespace vantrel
