/*
 * Tests the two helpers that edits to a file rest on: shiftedLength, which adds a signed change to
 * a stored length and gives nullopt when the result does not fit the field, and spliced, which
 * applies a list of byte replacements.
 */
#include <gtest/gtest.h>

#include "core/files/ReadError.h"
#include "core/formats/common/Edit.h"

namespace vantrel {
namespace {

TEST(Edit, ShiftedLengthNeverWraps) {
  struct Case {
    std::uint64_t value;
    std::int64_t delta;
    int width;
    std::optional<std::uint64_t> result;
  };
  const Case cases[] = {
      {10, 5, 4, 15},
      {10, -10, 4, 0},
      {10, -11, 4, std::nullopt},
      {0xFFFFFFF0, 15, 4, 0xFFFFFFFF},
      {0xFFFFFFF0, 16, 4, std::nullopt},
      {0xFFFF, 1, 2, std::nullopt},
      {0x1'0000'0000, 0, 4, std::nullopt},  // already too wide for its field
      {UINT64_MAX - 1, 1, 8, UINT64_MAX},
      {UINT64_MAX, 1, 8, std::nullopt},
      {5, INT64_MIN, 8, std::nullopt},
      {UINT64_MAX, INT64_MIN, 8, UINT64_MAX - (std::uint64_t{1} << 63)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shiftedLength(c.value, c.delta, c.width), c.result) << c.value << " + " << c.delta;
  }
}

TEST(Edit, SplicedInOrderOfStart) {
  const Bytes bytes{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<Edit> edits{{6, 8, {9}}, {0, 0, {7, 7}}, {2, 4, {}}, {4, 4, {8}}};
  // Ends are exclusive. 7 7 goes in before byte 0, bytes 2 and 3 are dropped, 8 goes in before
  // byte 4, and 9 replaces bytes 6 and 7.
  EXPECT_EQ(spliced(bytes, edits, "overlap"), (Bytes{7, 7, 0, 1, 8, 4, 5, 9}));
  EXPECT_EQ(spliced(bytes, {}, "overlap"), bytes);
  try {
    // Both edits claim byte 4.
    spliced(bytes, {{2, 5, {1}}, {4, 6, {2}}}, "overlap");
    FAIL() << "overlapping edits were applied";
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(), "overlap");
  }
}

}  // namespace
}  // namespace vantrel
