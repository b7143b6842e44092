#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// Where a linked file stands, worst first: the worst standing of a file wins, and a
// report lists places and files in this order. The raw values are stable.
//
// A check's records hold the eight standings a resolution gives; `thisMac` and `fixed`
// are the report's own refinements of `elsewhere` and `inside`.
enum class Standing : std::int64_t {
  missing = 0,    // found nowhere
  synced = 1,     // at the same place in this machine's copy of its cloud folder or drive
  possible = 2,   // not found, but a file that may be it was
  oneMac = 3,     // in another user's home on the Mac where the project was made
  thisMac = 4,    // outside the folder on this machine's own disk, the folder being elsewhere
  driveOff = 5,   // its drive or cloud drive is not connected
  locked = 6,     // found, or may be, but not readable, or its place cannot be examined
  elsewhere = 7,  // found as stored, outside the checked folder
  fixed = 8,      // inside the folder now, but not if the folder alone moved to another Mac
  inside = 9,     // inside the checked folder (and, in a report, still there after such a move)
};

// The word a check's stored records use for a standing.
std::string_view standingWord(Standing standing);
// The standing of a stored record's word; nothing for a word that a check never writes.
std::optional<Standing> recordStanding(std::string_view word);

}  // namespace vantrel
