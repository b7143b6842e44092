#pragma once

#include <functional>

namespace vantrel {

// The controller of the other folders (the folders whose projects may use files of a
// checked folder). So far it carries only what the rest of the application hangs on it:
// its `changed` callback. Main thread only.
class OtherFolders {
 public:
  // Called on the main thread after the folder list was edited and after a search merged
  // its results into others.json. Whoever sets it holds its own target weakly.
  std::function<void()> changed = [] {};
};

}  // namespace vantrel
