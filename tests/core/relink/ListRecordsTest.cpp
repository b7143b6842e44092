/*
 * Checks how relink records and clean-up records are filled by default, written as JSON and read
 * back. Optional fields that are empty must be left out of the JSON and must read back as empty.
 * Missing required fields and wrong types must raise a decoding error instead of getting a
 * default.
 */
#include <gtest/gtest.h>

#include "core/cleanup/CleanUp.h"
#include "core/platform/Dates.h"
#include "core/platform/Json.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

// Returns a set, so comparisons don't depend on key order and an extra or missing key shows up by
// name.
std::set<std::string> keys(const json::Json& object) {
  std::set<std::string> out;
  for (const auto& [key, value] : object.items()) out.insert(key);
  return out;
}

TEST(RelinkRecord, DefaultsAndJson) {
  // Taken before the record is built, so that its default date can be pinned between two clock
  // readings.
  const Date before = now();
  const Relink::Record record{.from = "/a.aep", .to = "/a_relinked.aep", .fromSum = "f", .toSum = "t"};
  EXPECT_GE(record.made, before);
  EXPECT_LE(record.made, now());
  EXPECT_FALSE(record.backup);
  EXPECT_EQ(record.bytes, 0);

  const json::Json plain = record;
  EXPECT_EQ(keys(plain), (std::set<std::string>{"from", "to", "made", "fromSum", "toSum", "bytes"}));
  EXPECT_EQ(Relink::Record::fromJson(plain), record);

  Relink::Record full = record;
  // The many decimals must survive the trip through text, and the 9'000'000'000 bytes below exceed
  // a 32-bit integer.
  full.made = 123.456789012345;
  full.backup = "/a backup.aep";
  full.bytes = 9'000'000'000;
  const auto text = json::dump(full);
  EXPECT_EQ(json::parse(text),
            json::parse(R"({"from":"/a.aep","to":"/a_relinked.aep","made":123.456789012345,)"
                        R"("backup":"/a backup.aep","fromSum":"f","toSum":"t","bytes":9000000000})"));
  EXPECT_EQ(Relink::Record::fromJson(json::parse(text)), full);
}

TEST(RelinkRecord, DecodingFailures) {
  // Each entry breaks one thing: no from, no made, made as text, no bytes, fractional bytes, and
  // backup as a number.
  const char* bad[] = {
      R"({"to":"/b","made":1,"fromSum":"f","toSum":"t","bytes":0})",
      R"({"from":"/a","to":"/b","fromSum":"f","toSum":"t","bytes":0})",
      R"({"from":"/a","to":"/b","made":"today","fromSum":"f","toSum":"t","bytes":0})",
      R"({"from":"/a","to":"/b","made":1,"fromSum":"f","toSum":"t"})",
      R"({"from":"/a","to":"/b","made":1,"fromSum":"f","toSum":"t","bytes":1.5})",
      R"({"from":"/a","to":"/b","made":1,"backup":3,"fromSum":"f","toSum":"t","bytes":0})",
  };
  for (const auto text : bad) EXPECT_THROW(Relink::Record::fromJson(json::parse(text)), json::DecodeError) << text;
}

TEST(CleanUpAway, EveryRecordGetsItsOwnMark) {
  const CleanUp::Away first{.from = "/a.aep", .to = "/_Archive/a.aep", .sum = "s"};
  // The same fields as the first, so only the generated mark can tell the two apart.
  const CleanUp::Away second{.from = "/a.aep", .to = "/_Archive/a.aep", .sum = "s"};
  ASSERT_TRUE(first.mark);
  ASSERT_TRUE(second.mark);
  EXPECT_NE(*first.mark, *second.mark);
  // 36 characters is the length of a UUID in text: 32 hexadecimal digits, here in capitals, and 4
  // hyphens.
  EXPECT_EQ(first.mark->size(), 36u);
  EXPECT_EQ(first.mark->find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  // A copy keeps its mark and its date.
  const CleanUp::Away copy = first;
  EXPECT_EQ(copy, first);
}

TEST(CleanUpAway, Json) {
  // Date and mark are set by hand, since their defaults differ on every run and couldn't be
  // compared with fixed JSON.
  CleanUp::Away away{.from = "/a.aep", .to = "/_Archive/a.aep", .date = 10.5, .sum = "s", .mark = "M"};
  EXPECT_EQ(json::Json(away),
            json::parse(R"({"from":"/a.aep","to":"/_Archive/a.aep","date":10.5,"sum":"s","mark":"M"})"));
  EXPECT_EQ(CleanUp::Away::fromJson(json::parse(json::dump(away))), away);

  // A stored record without a mark reads as one without a mark, not with a new one.
  const auto unmarked = CleanUp::Away::fromJson(json::parse(R"({"from":"/a","to":"/b","date":1,"sum":"s"})"));
  EXPECT_FALSE(unmarked.mark);
  EXPECT_EQ(keys(unmarked), (std::set<std::string>{"from", "to", "date", "sum"}));
  EXPECT_EQ(CleanUp::Away::fromJson(json::Json(unmarked)), unmarked);
  // Unlike the mark, the date is required: leaving it out is an error.
  EXPECT_THROW(CleanUp::Away::fromJson(json::parse(R"({"from":"/a","to":"/b","sum":"s"})")), json::DecodeError);
}

}  // namespace
}  // namespace vantrel
