#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "app/state/Controllers.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The controllers of the Check a move and Clean Up pages as far as
// the Checker keeps and stops them: the date of the scan each works from, its callbacks
// back into the Checker, and its one job (busy while the job runs). Their pages fill them
// in.

class MoveCheck : public Operation {
  Q_OBJECT

 public:
  MoveCheck(Background& background, const Report& report) : Operation(background), checked_(report.checked) {}
  Date checked() const { return checked_; }

 private:
  Date checked_;
};

class Cleaner : public Operation {
  Q_OBJECT

 public:
  using Renewed = std::function<void(Scan::Result, Date)>;
  Cleaner(Background& background, const Report& /*report*/, Renewed renew)
      : Operation(background), renewed(std::move(renew)) {}
  const Renewed renewed;
};

}  // namespace vantrel
