#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/check/History.h"
#include "core/files/ReadError.h"
#include "core/files/StoreAside.h"
#include "core/relink/Relink.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using stores::Found;
using testing::readText;
using testing::TempDir;

// The names beside `store` that a setting aside gave it.
std::vector<std::string> setAsideNames(const TempDir& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& item : testing::namesIn(dir.path())) {
    if (item.starts_with(name + ".unreadable-")) out.push_back(item);
  }
  return out;
}

TEST(StoreAside, ReadingTellsMissingFromUnreadable) {
  TempDir dir;
  EXPECT_EQ(stores::readStore(dir / "none.json").found, Found::nothing);
  dir.write("file", "x");
  EXPECT_EQ(stores::readStore(dir / "file/under.json").found, Found::nothing);  // a file where a folder would be
  const auto read = stores::readStore(dir.write("store.json", "[1]"));
  EXPECT_EQ(read.found, Found::read);
  EXPECT_EQ(read.text, "[1]");
  EXPECT_EQ(stores::readStore(dir.folder("folder.json")).found, Found::unreadable);
}

TEST(StoreAside, MakingWayKeepsWhatCouldNotBeUsed) {
  TempDir dir;
  const std::string store = dir.write("store.json", "{broken");
  stores::makeWayFor(store, Found::read);
  stores::makeWayFor(store, Found::nothing);
  EXPECT_EQ(readText(store), "{broken");

  stores::makeWayFor(store, Found::undecodable);
  auto aside = setAsideNames(dir, "store.json");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readText(dir / aside[0]), "{broken");
  EXPECT_FALSE(std::filesystem::exists(store));
  // Set aside already by a write that then failed: nothing is left to keep.
  EXPECT_NO_THROW(stores::makeWayFor(store, Found::undecodable));

  // A second one within the same second gets a name of its own.
  dir.write("store.json", "second");
  EXPECT_NE(stores::setAside(store), dir / aside[0]);
  EXPECT_EQ(setAsideNames(dir, "store.json").size(), 2u);

  try {
    stores::makeWayFor(store, Found::unreadable);
    ADD_FAILURE() << "an unreadable store was given way";
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(), ("Vantrel's own list can't be read: " + store + ".").c_str());
  }
}

// The stores of the application that the core writes for it: a store that does not
// decode is set aside before it is replaced; one that cannot be read is not replaced.
TEST(StoreAside, TheApplicationsStoresAreNeverWrittenOver) {
  struct Case {
    const char* name;
    const char* good;  // a store that decodes
    std::function<void(const std::string& store)> write;
  };
  const History::Store histories = {{"/K", History()}};
  const Case cases[] = {
      {"history.json", R"({"/J":{"checks":[],"missing":{}}})",
       [&](const std::string& store) {
         const auto stored = History::loadStore(store);
         History::writeStore(store, histories, stored.found);
       }},
      {"moved folders.json", R"([{"from":"/a","to":"/b"}])",
       [](const std::string& store) {
         Relink::Rule::write(store, {{"/Old", "/New"}});
       }},
  };
  for (const auto& [name, good, write] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string store = dir / name;
    // A bad byte, a cut end, the wrong shape: kept beside, byte for byte.
    for (const std::string& bad :
         {std::string(good).insert(3, "\xE9"), std::string(good).substr(0, 9), std::string("7")}) {
      dir.write(name, bad);
      write(store);
      const auto aside = setAsideNames(dir, name);
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(readText(dir / aside[0]), bad);
      std::filesystem::remove(dir / aside[0]);
    }
    // A store that decodes is replaced in place.
    dir.write(name, good);
    write(store);
    EXPECT_TRUE(setAsideNames(dir, name).empty());
    EXPECT_NE(readText(store), good);

    // One that is there but cannot be read stays as it is.
    std::filesystem::remove(store);
    dir.folder(std::string(name) + "/inside");
    EXPECT_THROW(write(store), ReadError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / (std::string(name) + "/inside")));
  }
}

TEST(StoreAside, OneHistoryThatDoesNotDecodeKeepsTheWholeFileAside) {
  TempDir dir;
  const std::string store = dir / "history.json";
  const std::string text = R"({"/J":{"checks":[{"at":1}],"missing":{}},"/K":{"checks":[],"missing":{}}})";
  dir.write("history.json", text);
  auto stored = History::loadStore(store);
  EXPECT_EQ(stored.found, Found::undecodable);
  EXPECT_EQ(stored.store, (History::Store{{"/K", History()}}));
  History::writeStore(store, stored.store, stored.found);
  const auto aside = setAsideNames(dir, "history.json");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readText(dir / aside[0]), text);
  EXPECT_EQ(History::loadStore(store).found, Found::read);
}

}  // namespace
}  // namespace vantrel
