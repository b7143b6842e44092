#pragma once

#include <functional>

#include "core/platform/Dates.h"

namespace vantrel {

// The controller of the other folders (the folders whose projects may use files of a
// checked folder). So far it carries only what the rest of the application hangs on it:
// its `changed` callback. Main thread only.
class OtherFolders {
 public:
  // Called on the main thread after the folder list was edited and after a search merged
  // its results into others.json. Whoever sets it holds its own target weakly.
  std::function<void()> changed = [] {};

  // Called every 300 seconds by the shell's timer with the current date: where the night
  // search of other folders starts or stops, once that search exists.
  void tick(Date /*now*/) {}
};

}  // namespace vantrel
