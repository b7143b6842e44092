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

// The controller of the online-files page as far as the Checker keeps and stops it: its
// callback back into the Checker and its one job (busy while the job runs). Its page
// fills it in.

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
