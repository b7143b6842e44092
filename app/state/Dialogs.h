#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The questions the application asks in a window of the system's own: one small interface
// so that tests answer in place of the user. Main thread only.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Asks for one folder, bringing the application to the front first: the folder chosen,
  // or nothing when the user cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) = 0;
};

}  // namespace vantrel
