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

// The controllers of the Clean Up and online-files pages as far as
// the Checker keeps and stops them: the date of the scan each works from, its callbacks
// back into the Checker, and its one job (busy while the job runs). Their pages fill them
// in.

class Cleaner : public Operation {
  Q_OBJECT

 public:
  using Renewed = std::function<void(Scan::Result, Date)>;
  Cleaner(Background& background, const Report& /*report*/, Renewed renew)
      : Operation(background), renewed(std::move(renew)) {}
  const Renewed renewed;
};

class Fetcher : public Operation {
  Q_OBJECT

 public:
  using Again = std::function<void(const std::string& root)>;
  Fetcher(Background& background, const Report& /*report*/, Again checkAgain)
      : Operation(background), again(std::move(checkAgain)) {}
  // Checks the folder again after a download run that fetched something.
  const Again again;
  // Files the next look-up lists besides the folder's own online-only files.
  std::set<std::string> want;
};

}  // namespace vantrel
