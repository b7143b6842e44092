#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/PanelState.h"
#include "core/files/StoreAside.h"

namespace vantrel {

// Writes the data folder's stores of checks on background jobs: recent.json (the recent
// reports, whole and atomically) and each check recorded in history.json. One job writes
// at a time, in the order asked, so two writes of one file never race; a recent list not
// yet written is replaced by a newer one, which alone gets written.
//
// Made and called on the main thread. Jobs hold the reports (shared, never copied) and
// outlive the writer; the Background waits for them when it goes, so a write asked for
// before quitting reaches the disk. Failures are ignored: the next write tries again.
class StoreWriter {
 public:
  // `data`: the data folder, made when first written to.
  StoreWriter(Background& background, std::string data);

  // What reading recent.json found; until then nothing is written to it.
  void setFound(stores::Found found);
  // Writes recent.json with the reports that carry a scan, in order.
  void writeRecent(std::vector<SharedReport> reports);
  // Adds the report as the newest check of its folder in history.json.
  void recordHistory(SharedReport report);

 private:
  struct Lane;
  void kick();

  Background& background_;
  std::shared_ptr<Lane> lane_;
};

}  // namespace vantrel
