#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel {

class Cleaner;
struct Relink;

namespace selfcheck {

// What the relink steps leave for the clean-up steps that follow them in the same run.
// One per process, GUI thread only; written by relinkSteps, read by cleanUpSteps.
struct RelinkLeft {
  int writesBefore = 0;              // the projects the relink plan wrote once the move was in
  bool oldCounted = false;           // the count of old projects came to writesBefore after the relink
  std::shared_ptr<Cleaner> cleaner;  // the folder's Clean Up controller, kept by the Checker too
};
RelinkLeft& relinkLeft();

// The move of ".vantrel-relink": its text split at line feeds, empty parts left out; none
// unless exactly two parts remain (from, then to).
std::optional<std::pair<QString, QString>> relinkMove(const QString& text);

// The information line under "10-relink": four spaces, then the plan's files to fix, its
// lost files and the projects it writes with their words, -1 for each without a plan.
QString relinkCountsLine(const Relink* plan, std::size_t writes);

}  // namespace selfcheck
}  // namespace vantrel
