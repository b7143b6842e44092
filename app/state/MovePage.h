#pragma once

#include <QString>
#include <set>
#include <string>
#include <vector>

#include "app/state/MoveCheck.h"
#include "app/state/RelinkPage.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The words, flags and list lines of the Check a move page, as pure functions of what
// its controller holds at one moment. No widgets: tested without a display. The list is
// drawn as the Relink page draws its lines.
namespace movePage {

// The page head's title and the explanation under it; `now` dates the last search of the
// other folders.
QString title(const MoveCheck::State& state);
QString subtitle(const MoveCheck::State& state, Date now);

// Whether the foot offers "Other folders…": an answer that did not see every other folder.
bool offersOthers(const MoveCheck::State& state);

// Whether the project at `project` lies in (or directly under) a folder that a step moves,
// by exact text.
bool moves(const std::string& project, const std::vector<MoveCheck::Step>& steps);

// The answer's projects under "Projects that move" and "Projects that stay where they
// are" (each left out when empty), the rows whose project is in `open` expanded into the
// distinct files they lose, in ascending order.
std::vector<relinkPage::Line> lines(const MoveCheck::Done& done, const std::vector<MoveCheck::Step>& steps,
                                    const std::set<std::string>& open);

}  // namespace movePage
}  // namespace vantrel
