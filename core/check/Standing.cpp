/*
 * Turns a standing into its stored word and back through one table, so the eight standings that
 * records hold survive a round trip. Both directions search it linearly, and a new pair added
 * there serves both at once.
 */
#include "core/check/Standing.h"

#include <array>
#include <utility>

namespace vantrel {
namespace {

// The words of the standings a check's records can hold.
constexpr std::array<std::pair<Standing, std::string_view>, 8> recordWords = {{
    {Standing::inside, "inside"},
    {Standing::elsewhere, "elsewhere"},
    {Standing::synced, "synced"},
    {Standing::possible, "possible"},
    {Standing::locked, "locked"},
    {Standing::driveOff, "driveOff"},
    {Standing::oneMac, "oneMac"},
    {Standing::missing, "missing"},
}};

}  // namespace

std::string_view standingWord(Standing standing) {
  for (const auto& [known, word] : recordWords) {
    if (known == standing) return word;
  }
  // Outside the table, so recordStanding gives nothing for either word: "thisMac" can be written
  // here but not read back.
  return standing == Standing::thisMac ? "thisMac" : "fixed";
}

std::optional<Standing> recordStanding(std::string_view word) {
  for (const auto& [known, spelled] : recordWords) {
    if (spelled == word) return known;
  }
  return std::nullopt;
}

}  // namespace vantrel
