/*
 * Exercises the stored list of relink records through a real JSON file in a temporary folder.
 * Records go in with Relink::Record::add, which reads the list, merges the new ones and writes the
 * whole file again. They come back through Relink::Record::all or by parsing the raw text, so both
 * the meaning and the exact form on disk are pinned. The two differ on a store that can't be
 * decoded: reading gives an empty list, adding throws. The last test adds from two processes while
 * a third one reads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "core/files/Stores.h"
#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"
#include "core/relink/Relink.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// Makes a record with fixed values for all but the paths and the source sum. The fixed time of
// 1000.5 keeps records built from the same arguments equal, where the default would depend on the
// clock.
Relink::Record record(std::string from, std::string to, std::string sum = "f") {
  return {.from = std::move(from), .to = std::move(to), .made = 1000.5, .fromSum = std::move(sum), .toSum = "t"};
}

// Reduces records to the two paths that identify a write, in store order, so a test can compare
// order and duplicates without the sums and times.
std::vector<std::pair<std::string, std::string>> pairsOf(const std::vector<Relink::Record>& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& each : records) out.emplace_back(each.from, each.to);
  return out;
}

TEST(RelinkRecords, AnEmptyListTouchesNothing) {
  TempDir dir;
  const std::string store = dir / "Data/relinked.json";
  Relink::Record::add({}, store);
  // The folder is missing too: an empty batch returns before anything is created, even the lock
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir / "Data"));
  EXPECT_TRUE(Relink::Record::all(store).empty());
}

TEST(RelinkRecords, TheFirstRecordMakesACompactStore) {
  TempDir dir;
  const std::string store = dir / "Data/relinked.json";
  Relink::Record copy = record("/p/a.aep", "/p/a_relinked.aep");
  Relink::Record replaced = record("/p/b.aep", "/p/b.aep");
  replaced.backup = "/Backups/p/b.aep";
  Relink::Record::add({copy, replaced}, store);

  const std::string text = testing::readText(store);
  // No path or value above holds a space, so one found here could only come from formatting.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  const json::Json list = json::parse(text);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  // A record without a backup leaves the member out instead of writing null.
  EXPECT_FALSE(list[0].contains("backup"));
  EXPECT_EQ(list[1]["from"], list[1]["to"]);
  EXPECT_EQ(list[1]["backup"], "/Backups/p/b.aep");
  EXPECT_EQ(Relink::Record::all(store), (std::vector{copy, replaced}));
  // Written whole through a temporary beside it that does not stay.
  EXPECT_EQ(testing::namesIn(dir / "Data"), (std::vector<std::string>{".relinked.json.lock", "relinked.json"}));
}

// Records match on from and to together. Starting from a, b, the batch a2, beside, twice, twice
// drops the old a and goes on the end as given, leaving b, a2, beside, twice, twice. The record
// beside shares only its source with b, so b stays, and a batch is not searched for repeats within
// itself.
TEST(RelinkRecords, ASecondRecordForTheSameWriteReplacesTheFirstAtTheEnd) {
  TempDir dir;
  const std::string store = dir / "relinked.json";
  const auto a = record("/p/a.aep", "/p/a_relinked.aep", "old");
  const auto b = record("/p/b.aep", "/p/b_relinked.aep");
  Relink::Record::add({a, b}, store);

  const auto a2 = record("/p/a.aep", "/p/a_relinked.aep", "new");
  const auto beside = record("/p/b.aep", "/p/_relinked/b_relinked.aep");
  const auto twice = record("/p/c.aep", "/p/c_relinked.aep");
  Relink::Record::add({a2, beside, twice, twice}, store);

  const auto all = Relink::Record::all(store);
  EXPECT_EQ(pairsOf(all), (std::vector<std::pair<std::string, std::string>>{
                              {"/p/b.aep", "/p/b_relinked.aep"},
                              {"/p/a.aep", "/p/a_relinked.aep"},
                              {"/p/b.aep", "/p/_relinked/b_relinked.aep"},
                              {"/p/c.aep", "/p/c_relinked.aep"},
                              {"/p/c.aep", "/p/c_relinked.aep"},
                          }));
  EXPECT_EQ(all[1].fromSum, "new");
  // Letter case tells records apart: these are other files.
  Relink::Record::add({record("/P/A.aep", "/p/a_relinked.aep")}, store);
  // Five records were there. The new one has the same target as a2 but a source in other letter
  // case, so it replaces nothing.
  EXPECT_EQ(Relink::Record::all(store).size(), 6u);
}

// One bad record spoils the whole list, even after a good one. If add took such a store for an
// empty list, it would write the new record over everything already there, so it must throw before
// writing.
TEST(RelinkRecords, AStoreThatDoesNotDecodeIsRefusedAndKept) {
  const std::string good = R"({"from":"/a","to":"/b","made":1,"fromSum":"f","toSum":"t","bytes":0})";
  const std::string cases[] = {
      "[" + good + R"(,{"from":"/c","to":"/d","fromSum":"f","toSum":"t","bytes":0}])",  // no "made"
      "[" + good + R"(,{"from":"/c","to":"/d","made":1,"fromSum":"f","toSum":"t"}])",   // no "bytes"
      R"([{"from":"/a","to":"/b","made":"2001-01-01","fromSum":"f","toSum":"t","bytes":0}])",
      R"([{"from":"/a","to":"/b","made":1,"backup":7,"fromSum":"f","toSum":"t","bytes":0}])",
      "{\"records\":[" + good + "]}",
      "[" + good,
      "",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    const std::string store = dir.write("relinked.json", text);
    // The same text that makes add throw reads as an empty list here, so an empty result alone
    // doesn't prove that there is no store.
    EXPECT_TRUE(Relink::Record::all(store).empty());
    try {
      Relink::Record::add({record("/x.aep", "/x_relinked.aep")}, store);
      ADD_FAILURE() << "added to a store that does not decode";
    } catch (const ReadError& error) {
      EXPECT_EQ(error.description(), "Vantrel's own list can't be read: " + store + ".");
    }
    // Compared as raw text, so even rewriting the same content in another form would fail.
    EXPECT_EQ(testing::readText(store), text);
  }

  // A store that is a folder is not replaced either.
  TempDir dir;
  const std::string store = dir.folder("relinked.json");
  EXPECT_THROW(Relink::Record::add({record("/x.aep", "/x_relinked.aep")}, store), ReadError);
  EXPECT_TRUE(std::filesystem::is_directory(store));
}

// A negative time is a moment before 2001, and null means the same as no backup at all.
TEST(RelinkRecords, NullBackupAndUnknownMembersRead) {
  TempDir dir;
  const std::string store = dir.write(
      "relinked.json",
      R"([{"from":"/a","to":"/b","made":-5.25,"backup":null,"fromSum":"f","toSum":"t","bytes":9000000000,"x":1}])");
  const auto all = Relink::Record::all(store);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].backup);
  EXPECT_EQ(all[0].made, -5.25);
  // Larger than 32 bits can hold (4,294,967,295 at most), so the size must stay 64-bit all the way
  // through.
  EXPECT_EQ(all[0].bytes, 9'000'000'000);
  // Written back without the null and without the unknown member.
  Relink::Record::add({record("/c", "/d")}, store);
  const json::Json list = json::parse(testing::readText(store));
  EXPECT_EQ(list[0],
            json::parse(R"({"from":"/a","to":"/b","made":-5.25,"fromSum":"f","toSum":"t","bytes":9000000000})"));
}

TEST(RelinkRecords, DatesCountFrom2001) {
  TempDir dir;
  const std::string store = dir / "relinked.json";
  const double unixNow = static_cast<double>(std::time(nullptr));
  // The time is left out on purpose, so the record takes its default, the current moment.
  Relink::Record fresh{.from = "/a", .to = "/b", .fromSum = "f", .toSum = "t"};
  Relink::Record dayOne = record("/c", "/d");
  dayOne.made = 86'400;  // 2001-01-02 00:00:00 UTC
  Relink::Record::add({fresh, dayOne}, store);

  const json::Json list = json::parse(testing::readText(store));
  // 978,307,200 is the number of seconds from 1970 to 2001. The margin of 5 covers the time
  // between reading the clock above and making the record.
  EXPECT_NEAR(list[0]["made"].get<double>(), unixNow - 978'307'200, 5);
  EXPECT_EQ(list[1]["made"].get<double>(), 86'400);
  // 86,400 + 978,307,200 = 978,393,600.
  EXPECT_EQ(unixFromDate(Relink::Record::all(store)[1].made), 978'393'600);  // 2001-01-02 in Unix time
}

TEST(RelinkRecords, TwoProcessesAddingAtOnceKeepEveryRecord) {
  TempDir dir;
  const std::string store = dir / "Data/relinked.json";
  constexpr int kEach = 50;
  const auto writer = [&store](const std::string& who) {
    return [&store, who] {
      // One record per add makes 50 rounds of read, merge and write in each process. If two rounds
      // overlapped, the later write would lose the other's record and the total would fall short
      // of 100.
      for (int at = 0; at < kEach; ++at) {
        Relink::Record::add({record("/" + who + "/" + std::to_string(at) + ".aep", "/x.aep")}, store);
      }
      return 0;
    };
  };
  // A reader beside them: the store is only ever replaced whole, so whenever it is there
  // it reads as a list.
  const auto reader = [&store] {
    // The tries are bounded, so a reader that finishes before the writers still ends with 0. Only
    // a list that is broken (1) or not an array (2) fails the test.
    for (int at = 0; at < 2000; ++at) {
      try {
        const json::Json list = json::parse(asText(SafeFiles::readWhole(store)));
        if (!list.is_array()) return 2;
        if (list.size() == 2 * kEach) return 0;
      } catch (const FileError&) {
        // Not there yet.
      } catch (const json::DecodeError&) {
        return 1;
      }
    }
    return 0;
  };
  const pid_t first = testing::startChild(writer("one"));
  const pid_t second = testing::startChild(writer("two"));
  const pid_t watcher = testing::startChild(reader);
  EXPECT_EQ(testing::waitChild(first), 0);
  EXPECT_EQ(testing::waitChild(second), 0);
  EXPECT_EQ(testing::waitChild(watcher), 0);

  const auto all = Relink::Record::all(store);
  ASSERT_EQ(all.size(), 2u * kEach);
  std::set<std::string> froms;
  for (const auto& each : all) froms.insert(each.from);
  // The count of 100 alone could hide one record lost and another doubled; distinct sources rule
  // that out.
  EXPECT_EQ(froms.size(), 2u * kEach);
  // Each writer's records stand in the order it added them.
  int lastOne = -1;
  for (const auto& each : all) {
    if (!each.from.starts_with("/one/")) continue;
    // Skips the five characters of "/one/", and stoi stops at the dot: "/one/12.aep" gives 12.
    const int at = std::stoi(each.from.substr(5));
    EXPECT_GT(at, lastOne);
    lastOne = at;
  }
}

}  // namespace
}  // namespace vantrel
