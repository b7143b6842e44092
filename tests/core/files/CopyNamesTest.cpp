/*
 * Checks which names count as copies by their trailing suffixes and what remains once those are
 * stripped, the latter also against a regular expression on random names.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "core/files/CopyNames.h"
#include "core/files/Paths.h"

namespace vantrel {
namespace {

TEST(CopyNames, HasCopySuffix) {
  struct Case {
    const char* path;
    bool copy;
  };
  // The suffix must end the name before its extension, in small letters, and a number needs
  // exactly one space before it. A folder's suffix does not count.
  const Case cases[] = {
      {"/Shoot/Edit_collected 2.aep", true},
      {"/Shoot/Edit_relinked_collected.prproj", true},
      {"/Shoot/Edit_relinked.psd", true},
      {"Edit_collected_relinked 12", true},
      {"/Shoot/Edit.aep", false},
      {"/Shoot/Edit_collected2.aep", false},
      {"/Shoot/Edit_collected copy.aep", false},
      {"/Shoot/Edit_collected  2.aep", false},
      {"/Shoot_collected/Edit.aep", false},
      {"/Shoot/Edit_Collected.aep", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasCopySuffix(c.path), c.copy) << c.path;
}

// The stripped name is what the pattern "(_(collected|relinked)( [0-9]+)?)+$" leaves.
TEST(CopyNames, StrippingAgreesWithThePattern) {
  const std::regex pattern("(_(collected|relinked)( [0-9]+)?)+$");
  EXPECT_EQ(withoutCopySuffixes("Edit_collected 2"), "Edit");
  EXPECT_EQ(withoutCopySuffixes("Edit_relinked_collected"), "Edit");
  const char* pieces[] = {"_collected", "_relinked", " 2", " 10", "2", " ", "_", "Edit", "x", "_collect"};
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 20'000; ++i) {
    std::string base;
    const int count = static_cast<int>(random() % 6);
    // Pieces can merge: "_collected", " 2", "2" form "_collected 22", a single numbered suffix
    // that strips to nothing.
    for (int j = 0; j < count; ++j) base += pieces[random() % std::size(pieces)];
    EXPECT_EQ(withoutCopySuffixes(base), std::regex_replace(base, pattern, "")) << base;
  }
}

}  // namespace
}  // namespace vantrel
