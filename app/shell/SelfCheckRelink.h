#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <utility>

namespace vantrel {

struct Relink;

namespace selfcheck {

// The move of ".vantrel-relink": its text split at line feeds, empty parts left out; none
// unless exactly two parts remain (from, then to).
std::optional<std::pair<QString, QString>> relinkMove(const QString& text);

// The information line under "10-relink": four spaces, then the plan's files to fix, its
// lost files and the projects it writes with their words, -1 for each without a plan.
QString relinkCountsLine(const Relink* plan, std::size_t writes);

}  // namespace selfcheck
}  // namespace vantrel
