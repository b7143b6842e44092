/*
 * Pins the plain data side of the clean-up: the default options, how places compare, which items a
 * plan hands over, and the JSON list of originals that were put away. The list tests work on a
 * file in a temporary folder and go through the static functions of Away, which take the path of
 * the list. What a change did is then checked by reading the file back, as entries or as JSON.
 * Entries are matched by where they came from, where they went and their mark, which is what the
 * replace and remove tests lean on.
 */
#include <gtest/gtest.h>

#include "core/cleanup/CleanUp.h"
#include "core/platform/Json.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;
using Away = CleanUp::Away;

TEST(CleanUpModel, DefaultOptionsAndPlaces) {
  const CleanUp::Options options;
  EXPECT_EQ(options.place, CleanUp::Place::beside());
  EXPECT_TRUE(options.verify);
  EXPECT_TRUE(options.ticks.empty());

  EXPECT_EQ(CleanUp::Place::folder("/a"), CleanUp::Place::folder("/a"));
  EXPECT_NE(CleanUp::Place::folder("/a"), CleanUp::Place::folder("/b"));
  EXPECT_NE(CleanUp::Place::beside(), CleanUp::Place::trash());
  // The kind of place counts as well as its path: a folder with an empty path must not pass for
  // beside.
  EXPECT_NE(CleanUp::Place::folder(""), CleanUp::Place::beside());
}

TEST(CleanUpModel, ReadyIsTheItemsThatAreOnInOrder) {
  CleanUp::Facts facts{.root = "/Job"};
  for (const char* from : {"/Job/a.aep", "/Job/b.aep", "/Job/c.aep"})
    facts.all.push_back({.from = from, .copy = std::string(from) + "_relinked.aep"});
  // No copies are created for these facts, and a plan switches off an original whose copy isn't
  // there, so the flags are set by hand. ready() goes by them as they stand when it is called: on,
  // off, on gives a and c.
  CleanUp plan(facts);
  plan.items[0].on = true;
  plan.items[1].on = false;
  plan.items[2].on = true;
  ASSERT_EQ(plan.ready().size(), 2u);
  EXPECT_EQ(plan.ready()[0].from, "/Job/a.aep");
  EXPECT_EQ(plan.ready()[1].from, "/Job/c.aep");
}

class CleanedStore : public ::testing::Test {
 protected:
  // The fixture writes nothing here, so a test starts without a list unless it writes one itself.
  std::string store() const { return dir / "data/cleaned.json"; }
  testing::TempDir dir;
};

TEST_F(CleanedStore, MarkIsOptionalBothWays) {
  // The second entry has its keys in another order, a whole number as its date and a key that Away
  // doesn't know; none of that may make the list unreadable.
  dir.write("data/cleaned.json", R"([{"from":"/a.aep","to":"/_Archive/a.aep","date":10.25,"sum":"s"},)"
                                 R"({"sum":"t","mark":"M","date":-3,"to":"/x/b.aep","from":"/b.aep","extra":1}])");
  const auto all = Away::all(store());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].mark);
  EXPECT_EQ(all[0].date, 10.25);
  EXPECT_EQ(all[1].mark, "M");
  EXPECT_EQ(all[1].from, "/b.aep");

  // A change writes every entry back, an unmarked one without the key; unknown keys go.
  Away::add({{.from = "/c.aep", .to = "/t/c.aep", .date = 1.5, .sum = "u", .mark = "N"}}, store());
  // Parsed values are compared rather than text, so the spacing of the written file is free to
  // change.
  EXPECT_EQ(json::parse(readText(store())),
            json::parse(R"([{"from":"/a.aep","to":"/_Archive/a.aep","date":10.25,"sum":"s"},)"
                        R"({"from":"/b.aep","to":"/x/b.aep","date":-3.0,"sum":"t","mark":"M"},)"
                        R"({"from":"/c.aep","to":"/t/c.aep","date":1.5,"sum":"u","mark":"N"}])"));
}

// The marks of a move under way are written only while they hold, so that entries of
// finished moves read as they always did; replace keeps the entry's place in the list.
TEST_F(CleanedStore, MovingMarksAreWrittenOnlyWhileTheyHold) {
  const Away first{.from = "/a.aep", .to = "/t/a.aep", .date = 1, .sum = "s", .mark = "A"};
  const Away second{.from = "/b.aep", .to = "/t/b.aep", .date = 2, .sum = "t", .mark = "B"};
  Away::add({first, second}, store());
  Away noted = first;
  noted.moving = true;
  noted.aside = "/a 2.aep";
  Away::replace(first, noted, store());
  EXPECT_EQ(json::parse(readText(store())),
            json::parse(R"([{"from":"/a.aep","to":"/t/a.aep","date":1.0,"sum":"s","mark":"A",)"
                        R"("moving":true,"aside":"/a 2.aep"},)"
                        R"({"from":"/b.aep","to":"/t/b.aep","date":2.0,"sum":"t","mark":"B"}])"));
  EXPECT_EQ(Away::all(store()), (std::vector<Away>{noted, second}));

  Away::replace(noted, first, store());  // matched by place and mark, whatever the marks
  EXPECT_EQ(Away::all(store()), (std::vector<Away>{first, second}));
  // An entry read back can't show whether a key was left out or written with its default value, so
  // the raw text is searched.
  EXPECT_EQ(readText(store()).find("moving"), std::string::npos);
}

TEST_F(CleanedStore, UnreadableStoresReadAsEmptyAndRefuseEveryChange) {
  // In turn: an entry without a date, a date that is text, an object in place of the array, and
  // JSON that breaks off. One bad entry makes the whole list unreadable; it isn't skipped.
  const char* bad[] = {
      R"([{"from":"/a.aep","to":"/b.aep","sum":"s"}])",
      R"([{"from":"/a.aep","to":"/b.aep","date":"today","sum":"s"}])",
      R"({"from":"/a.aep"})",
      R"([{"from":"/a.aep",)",
  };
  const Away entry{.from = "/a.aep", .to = "/b.aep", .sum = "s"};
  for (const auto text : bad) {
    dir.write("data/cleaned.json", text);
    EXPECT_TRUE(Away::all(store()).empty()) << text;
    const std::string refusal = "Vantrel's own list can't be read: " + store() + ".";
    EXPECT_EQ(testing::readFailure([&] { Away::add({entry}, store()); }), refusal) << text;
    EXPECT_EQ(testing::readFailure([&] { Away::remove({entry}, store()); }), refusal) << text;
    // A refused change must leave the file byte for byte as it was, since writing a new list over
    // it would lose the entries it still holds.
    EXPECT_EQ(readText(store()), text);
  }
  // A file that doesn't exist reads as empty too, but unlike a damaged one it accepts new entries.
  EXPECT_TRUE(Away::all(dir / "none.json").empty());
}

TEST_F(CleanedStore, AppendingToNothingAndToAnEmptyArray) {
  const Away entry{.from = "/a.aep", .to = "/b.aep", .sum = "s"};
  Away::add({entry}, store());  // no file yet
  EXPECT_EQ(Away::all(store()), std::vector<Away>{entry});

  dir.write("data/cleaned.json", "[]");
  Away::add({entry}, store());
  EXPECT_EQ(Away::all(store()), std::vector<Away>{entry});
  EXPECT_EQ(json::parse(readText(store())).size(), 1u);
}

TEST_F(CleanedStore, RemovingMatchesPlaceAndMark) {
  const Away a{.from = "/a.aep", .to = "/_Archive/a.aep", .date = 1, .sum = "s", .mark = "A"};
  const Away again{.from = "/a.aep", .to = "/_Archive/a.aep", .date = 2, .sum = "other", .mark = "A"};
  const Away otherMark{.from = "/a.aep", .to = "/_Archive/a.aep", .date = 3, .sum = "s", .mark = "B"};
  const Away unmarked{.from = "/a.aep", .to = "/_Archive/a.aep", .date = 4, .sum = "s", .mark = std::nullopt};
  const Away elsewhere{.from = "/a.aep", .to = "/Trash/a.aep", .date = 5, .sum = "s", .mark = "A"};
  const Away b{.from = "/b.aep", .to = "/_Archive/b.aep", .date = 6, .sum = "s", .mark = std::nullopt};
  // Added in another order than their dates, which shows that the list keeps the order of adding
  // and doesn't sort.
  Away::add({a, otherMark, again, unmarked, elsewhere, b}, store());

  Away::remove({a}, store());  // both entries with its place and mark; date and sum do not matter
  EXPECT_EQ(Away::all(store()), (std::vector<Away>{otherMark, unmarked, elsewhere, b}));

  Away unmarkedUndone = unmarked;
  unmarkedUndone.date = 99;
  Away::remove({unmarkedUndone}, store());  // two absent marks are equal
  EXPECT_EQ(Away::all(store()), (std::vector<Away>{otherMark, elsewhere, b}));

  Away::remove({}, store());
  // The destination is that of b but the origin differs, so nothing matches: both paths have to
  // agree, not just one.
  Away::remove({{.from = "/z.aep", .to = "/_Archive/b.aep", .sum = "s", .mark = std::nullopt}}, store());
  EXPECT_EQ(Away::all(store()), (std::vector<Away>{otherMark, elsewhere, b}));
}

}  // namespace
}  // namespace vantrel
