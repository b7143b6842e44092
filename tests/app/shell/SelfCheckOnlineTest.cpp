#include <gtest/gtest.h>

#include "app/shell/SelfCheckOnline.h"

namespace vantrel::selfcheck {
namespace {

TEST(SelfCheckOnlineRow, IsTheWholeTextAsADecimalNumber) {
  struct RowCase {
    const char* text;
    std::optional<int> row;
  };
  const RowCase cases[] = {
      {"608", 608},
      {"0", 0},
      {"-33", -33},
      {"+12", 12},
      // Nothing may stand before or after the number, not even a line break.
      {"608\n", std::nullopt},
      {" 608", std::nullopt},
      {"608 ", std::nullopt},
      {"60 8", std::nullopt},
      {"608.5", std::nullopt},
      {"0x20", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(onlineRowY(QByteArray(each.text)), each.row) << each.text;
  }
}

}  // namespace
}  // namespace vantrel::selfcheck
