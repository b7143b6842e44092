#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "app/state/Dialogs.h"

namespace vantrel {

// The questions asked with the desktop's own dialogs, and the file manager reached over
// the session bus.
class SystemDialogs : public Dialogs {
 public:
  // The folder the open and save dialogs start in: the one the user checked, while it is
  // a folder, else the home folder (never the process's working folder). Asked each time.
  void setChecked(std::function<std::optional<std::string>()> checked) { checked_ = std::move(checked); }

  std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) override;
  std::optional<std::string> chooseItem(const std::string& prompt, const std::string& message, bool folder) override;
  std::optional<std::string> saveFile(const std::string& name, const std::string& extension) override;
  void alert(const std::string& message) override;
  // org.freedesktop.FileManager1.ShowItems; without a session bus or a file manager on it,
  // nothing.
  void reveal(const std::string& path) override;
  void revealAll(const std::vector<std::string>& paths) override;

 private:
  std::function<std::optional<std::string>()> checked_ = [] { return std::nullopt; };
};

// Where a dialog starts: `checked` while it is a folder, else the home folder.
QString dialogStart(const std::optional<std::string>& checked);

}  // namespace vantrel
