#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/check/Report.h"

namespace vantrel {

// A finished report as the application holds it: one immutable value that everyone who
// shows it shares (the panel, the recent list, the report window, the stores' writers),
// so that passing it on never copies a scan.
using SharedReport = std::shared_ptr<const Report>;

// What the panel shows: a check running, the last check's report, or nothing (the drop
// target). A plain value.
struct PanelState {
  // A check runs.
  struct Checking {
    std::string name;                // the folder's title
    std::string now = "the folder";  // the file name of the project being read
    std::int64_t done = 0;           // projects read before it
    std::int64_t of = 0;             // projects found; 0 until the scan says
    bool reporting = false;          // every project is read; the report is being made
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  // The last check finished with this report.
  struct Done {
    SharedReport report;  // never null
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };

  std::variant<Empty, Checking, Done> is{};

  const Checking* checking() const { return std::get_if<Checking>(&is); }
  const Report* done() const {
    const auto* done = std::get_if<Done>(&is);
    return done != nullptr ? done->report.get() : nullptr;
  }
  // The same report, shared; null unless done.
  SharedReport shared() const {
    const auto* done = std::get_if<Done>(&is);
    return done != nullptr ? done->report : nullptr;
  }
  bool empty() const { return std::holds_alternative<Empty>(is); }
};

}  // namespace vantrel
