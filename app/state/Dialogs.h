#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The questions the application asks in a window of the system's own: one small interface
// so that tests answer in place of the user. Main thread only.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Asks for one folder, bringing the application to the front first: the folder chosen,
  // or nothing when the user cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) = 0;

  // Asks for one existing item to use in place of a missing one: a folder when `folder`,
  // else a file. The path chosen, or nothing when the user cancelled.
  virtual std::optional<std::string> chooseItem(const std::string& /*prompt*/, const std::string& /*message*/,
                                                bool /*folder*/) {
    return std::nullopt;
  }
  // Asks where to save a new file, proposing `name` and offering files ending in
  // `extension`: the path chosen, or nothing when the user cancelled.
  virtual std::optional<std::string> saveFile(const std::string& /*name*/, const std::string& /*extension*/) {
    return std::nullopt;
  }
  // Tells the user that something failed, in one sentence, and waits for them to read it.
  virtual void alert(const std::string& /*message*/) {}
  // Shows the file in the file manager, selected; silently nothing where none answers.
  virtual void reveal(const std::string& /*path*/) {}
  // Shows these files in the file manager, selected together.
  virtual void revealAll(const std::vector<std::string>& paths) {
    for (const auto& path : paths) reveal(path);
  }
};

}  // namespace vantrel
