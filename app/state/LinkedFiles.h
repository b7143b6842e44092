#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/state/Page.h"
#include "core/check/Report.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The words and choices of the report window's linked-files page that need no widgets.
// Pure functions of their arguments (and of the default locale and the local time zone).
namespace linkedFiles {

// The line under the headline: detailLine, else "12 linked files in 3 projects." (grouped).
QString secondLine(const Report& report);

// The top bar's place words: the report's home, then " · checked " and the day words
// unless it was checked today.
QString placeWords(const Report& report, Date now);

// The detail under a place's name.
QString placeDetail(const Report::Place& place);

// An aside's count: grouped with its unit ("1,200 folders") or plain digits without one.
QString asideCount(const Report::Aside& aside);

// Whether pressing an aside's row opens the online-only files page.
bool asideOpensOnline(const Report::Aside& aside);

// The file names a place lists: how many of its names show, and the text of the button
// under them (none when the place has 6 names or fewer). Places whose standing starts
// closed list none.
struct Names {
  std::size_t shown = 0;
  std::optional<QString> button;
};
Names names(const Report::Place& place, bool expanded);

// The bottom bar's next step for the folder: Collect, Relink or Look for, or nothing.
struct NextStep {
  QString title;
  Page page;
};
std::optional<NextStep> nextStep(const Report& report);

}  // namespace linkedFiles
}  // namespace vantrel
