/*
 * Tests the index of folders and project entries that Others keeps in a JSON store on disk. Most
 * tests run a real file in a temporary directory through a round trip: Others::change edits and
 * writes it, Others::from reads it back, and the two results must agree. Tables of stored texts
 * fix what decodes and what counts as empty, with the DOM-based JSON form as the reference for
 * reading and writing. Later tests work on indexes in memory, for adding and removing folders and
 * for summaries, and the last ones merge a search's copy into the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/check/Others.h"
#include "core/files/Paths.h"
#include "core/files/Stores.h"
#include "core/platform/FileError.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using json::Json;
using testing::FolderBuilder;
using testing::media;
using testing::readText;
using testing::TempDir;
using Paths = std::vector<std::string>;

// Leaving out the date gives a folder that was never searched. Tests compare whole Folder values,
// so the volume also serves as a marker of where a folder came from.
Others::Folder folder(std::string path, std::optional<Date> searched = std::nullopt,
                      std::optional<std::string> volume = std::nullopt) {
  Others::Folder out(std::move(path));
  out.searched = searched;
  out.volume = volume;
  return out;
}

// Size, date and volume are the same for each entry, so the link is what tells two entries apart.
// The merge tests use "/stored" and "/copy" to see which side an entry was taken from.
Others::Project entry(const std::string& link, std::optional<std::string> why = std::nullopt) {
  return Others::Project{.size = 10, .saved = 100.5, .links = {media(link)}, .why = std::move(why), .volume = "disk"};
}

// Keeps the order of the folder list, so an expectation written with this also checks where an
// added folder lands.
Paths folderPaths(const Others& index) {
  Paths out;
  for (const auto& f : index.folders) out.push_back(f.path);
  return out;
}

// Gives the paths in the order the index iterates them, not the order of insertion; expected lists
// have to be written in that order.
Paths storedProjectPaths(const Others& index) {
  Paths out;
  for (const auto& [path, project] : index.projects) out.push_back(path);
  return out;
}

// Matches on the name's prefix alone, so a file renamed to something else, such as "kept", no
// longer counts.
std::vector<std::string> asideFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& name : testing::namesIn(folder)) {
    if (name.starts_with("others.json.unreadable-")) out.push_back(name);
  }
  return out;
}

TEST(OthersStore, WritesTheIndexInItsJsonShape) {
  TempDir dir;
  const std::string store = dir / "Data/others.json";
  Others::Project full = entry("/A/a.mov", "This project is damaged.");
  full.via = {"/Real/a.mov"};
  // One twin has all its fields and the other only links. The second shows that a twin's missing
  // why and via leave no key behind, whereas a project writes "via" even when it is empty.
  full.twins = std::map<std::string, Others::Project::Twin>{
      {"disk-A", {.links = {media("/A/b.mov")}, .why = "Nobody here may open it.", .via = Paths{"/R/b.mov"}}},
      {"disk-B", {.links = {}}},
  };
  // change returns the index as it stands after the edit; below it is compared with a fresh read
  // of the file.
  const Others written = Others::change(store, [&](Others& index) {
    index.folders = {folder("/A"), folder("/B", 12.25, "disk-B")};
    index.projects.emplace("/A/Plain.prproj", Others::Project{.size = 0, .saved = -3.5});
    index.projects.emplace("/A/Full.aep", full);
  });

  const std::string text = readText(store);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Both sides are parsed, so the line breaks and indentation of the expected text don't matter.
  // That the store itself is a single line is checked separately, just above.
  EXPECT_EQ(json::parse(text), json::parse(R"({
    "folders": [{"path": "/A"}, {"path": "/B", "searched": 12.25, "volume": "disk-B"}],
    "projects": {
      "/A/Plain.prproj": {"size": 0, "saved": -3.5, "links": [], "via": []},
      "/A/Full.aep": {"size": 10, "saved": 100.5, "why": "This project is damaged.", "via": ["/Real/a.mov"],
                      "volume": "disk",
                      "links": [{"path": "/A/a.mov", "use": "media", "isFolder": false}],
                      "twins": {"disk-A": {"links": [{"path": "/A/b.mov", "use": "media", "isFolder": false}],
                                           "why": "Nobody here may open it.", "via": ["/R/b.mov"]},
                                "disk-B": {"links": []}}}
    }})"));
  EXPECT_EQ(Others::from(store), written);
  // The lock is a hidden file next to the store, and it is still there after change has returned.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Data/.others.json.lock"));

  // Dates come back to the microsecond and beyond.
  Others::change(store, [](Others& index) { index.folders[1].searched = 808'000'123.123456; });
  // Compared without a tolerance: 808000123.123456 has fifteen significant digits, so a writer
  // that rounds to fewer would fail here.
  EXPECT_EQ(Others::from(store).folders[1].searched, 808'000'123.123456);
}

TEST(OthersStore, WhatDoesNotDecodeReadsAsEmpty) {
  TempDir dir;
  // Carries an unknown key at two levels, "x" in a folder and "extra" at the top. Neither may cost
  // the reader the folder "/A".
  const std::string valid = R"({"folders":[{"path":"/A","x":1}],"projects":{},"extra":true})";
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nothing: no file
    bool empty;
  };
  // One bad part empties the whole index, not just itself: in the row without via, the folder "/A"
  // is well formed and is still not returned.
  const Case cases[] = {
      {"missing", std::nullopt, true},
      {"empty object", "{}", true},
      {"not json", "folders", true},
      {"an array", "[]", true},
      {"a project without via",
       R"({"folders":[{"path":"/A"}],"projects":{"/A/a.aep":{"size":1,"saved":2,"links":[]}}})", true},
      {"a folder without path", R"({"folders":[{}],"projects":{}})", true},
      {"a twin without links", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":2,"links":[],"via":[],
         "twins":{"x":{}}}}})",
       true},
      {"a size that is text", R"({"folders":[],"projects":{"/a.aep":{"size":"1","saved":2,"links":[],"via":[]}}})",
       true},
      {"unknown keys", valid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a file name of its own, so the "missing" row finds nothing left by an earlier
    // one, and the last row's file can be read again after the loop.
    const std::string store = dir / (std::string(c.name) + ".json");
    if (c.contents) dir.write(std::string(c.name) + ".json", *c.contents);
    const Others index = Others::from(store);
    EXPECT_EQ(index == Others{}, c.empty);
  }
  EXPECT_EQ(folderPaths(Others::from(dir / "unknown keys.json")), Paths{"/A"});
}

// The store is read without a DOM; every text reads as it does through one, from the
// store's JSON form, to the last detail that the two ways of reading could differ in.
TEST(OthersStore, TheStoreReadsAsItsJsonForm) {
  TempDir dir;
  // The reference reading. Only a DecodeError turns into an empty index; any other exception
  // leaves the lambda and fails the test, so malformed JSON has to surface as a DecodeError too.
  const auto throughDom = [](const std::string& text) {
    try {
      return Others::fromJson(json::parseStored(text));
    } catch (const json::DecodeError&) {
      return Others{};
    }
  };
  const std::string link = R"({"path":"/A/a.mov","use":"media","isFolder":false})";
  // The extra text goes right before the closing brace, so it must be empty or start with a comma.
  const auto project = [&](const std::string& more) {
    return R"({"size":1,"saved":2,"links":[)" + link + R"(],"via":[])" + more + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool empty;
  };
  // Checks after the loop pick rows 1 to 4 by index, so a new row belongs below those. Some rows
  // mark a boundary: a size of 2.0 is accepted but 1.5 is not; null is fine for a twin's via but
  // not for a project's; and 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
  const Case cases[] = {
      {"every field",
       R"({"folders":[{"path":"/A","searched":12.25,"volume":"disk-A","x":[1,{"y":2}]},{"path":"/B","searched":null,
         "volume":null}],"projects":{"/A/Full.aep":{"size":2.0,"saved":-3,"why":"Damaged.","volume":"disk-A",
         "via":["/R/a.mov","/R/b.mov"],"links":[{"path":"/A/a.mov","use":"output","isFolder":true,"up":2,"tail":1,
         "single":true},{"path":"/A/b.mov","use":"media","isFolder":false,"up":null,"tail":null,"single":null}],
         "twins":{"disk-B":{"links":[],"why":"Gone.","via":["/T/v.mov"]},"disk-C":{"links":[)" +
           link + R"(],"why":null,"via":null}}},"/A/Plain.aep":)" +
           project(R"(,"why":null,"volume":null,"twins":null)") + R"(},"extra":{"folders":[]}})",
       false},
      {"a path given twice, and a key",
       R"({"folders":[],"projects":{"/A/a.aep":)" + project("") +
           R"(,"/A/a.aep":{"size":1,"size":7,"saved":2,"links":[],"via":[]}}})",
       false},
      {"a list given twice", R"({"folders":[{"path":"/A"}],"projects":{},"folders":[{"path":"/B"}]})", false},
      // NFD sorts first in bytes; its spelling stays, with the NFC entry's value.
      {"two spellings of one path", R"({"folders":[],"projects":{"/A/Caf\u00e9.aep":{"size":2,"saved":0,"links":[],
         "via":[]},"/A/Cafe\u0301.aep":{"size":3,"saved":0,"links":[],"via":[]}}})",
       false},
      {"stored bytes that are not UTF-8",
       R"({"folders":[{"path":"/A/Caf\uefe9"}],"projects":{"/A/Caf\uefe9/x\uefff.aep":{
         "size":1,"saved":2,"links":[{"path":"/A/Caf)"
       "\xEE\xBF\xA9"
       R"(/a.mov","use":"media","isFolder":false}],
         "via":["/\uefe9"],"twins":{"d\uefe9":{"links":[]}}}}})",
       false},
      {"a project that is a list", R"({"folders":[],"projects":{"/a.aep":[]}})", true},
      {"a folder that is text", R"({"folders":["/A"],"projects":{}})", true},
      {"twins that are a list", R"({"folders":[],"projects":{"/a.aep":)" + project(R"(,"twins":[])") + "}}", true},
      {"via that is null", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":2,"links":[],"via":null}}})", true},
      {"a saved date that is text", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":"2","links":[],
         "via":[]}}})",
       true},
      {"a size with a fraction", R"({"folders":[],"projects":{"/a.aep":{"size":1.5,"saved":2,"links":[],"via":[]}}})",
       true},
      {"an unknown use", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":2,"via":[],
         "links":[{"path":"/a.mov","use":"both","isFolder":false}]}}})",
       true},
      {"an up too large", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":2,"via":[],
         "links":[{"path":"/a.mov","use":"media","isFolder":false,"up":4294967296}]}}})",
       true},
      {"a link without isFolder", R"({"folders":[],"projects":{"/a.aep":{"size":1,"saved":2,"via":[],
         "links":[{"path":"/a.mov","use":"media"}]}}})",
       true},
      {"a folder path that is null", R"({"folders":[{"path":null}],"projects":{}})", true},
      {"more text after the index", R"({"folders":[],"projects":{}} {})", true},
      {"the index cut short", R"({"folders":[],"projects":{"/a.aep":)" + project(""), true},
      {"a text that is not UTF-8", "{\"folders\":[{\"path\":\"/A\xE9\"}],\"projects\":{}}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = dir.write("others.json", c.text);
    const Others index = Others::from(store);
    EXPECT_EQ(index, throughDom(c.text));
    EXPECT_EQ(index == Others{}, c.empty);
    // from gives an empty index for a bad store, which looks the same as a store with nothing in
    // it. load also reports which of the two it met.
    EXPECT_EQ(Others::load(store).found, c.empty ? stores::Found::undecodable : stores::Found::read);
  }

  const auto read = [&](const Case& c) { return Others::from(dir.write("others.json", c.text)); };
  // The last value wins at both levels: the second entry replaces the first, and within it
  // "size":7 replaces "size":1.
  EXPECT_EQ(read(cases[1]).projects.at("/A/a.aep").size, 7);
  // The second "folders" list replaces the first instead of being appended to it.
  EXPECT_EQ(folderPaths(read(cases[2])), Paths{"/B"});
  const Others spellings = read(cases[3]);
  EXPECT_EQ(storedProjectPaths(spellings), Paths{"/A/Cafe\u0301.aep"});
  EXPECT_EQ(spellings.projects.begin()->second.size, 2);
  const Others bytes = read(cases[4]);
  // A stored character U+EFxx comes back as the single byte xx: U+EFE9 as E9 and U+EFFF as FF. The
  // link's path has the same character as raw UTF-8 instead of a JSON escape and must give the
  // same byte.
  EXPECT_EQ(storedProjectPaths(bytes), Paths{"/A/Caf\xE9/x\xFF.aep"});
  EXPECT_EQ(bytes.projects.begin()->second.links, std::vector<Link>{media("/A/Caf\xE9/a.mov")});
}

// The store is written without a DOM, byte for byte as the DOM writes it: every field, the
// stores' escaping of bytes that are not UTF-8, and paths whose byte order is not the
// index's (NFD "Cafe\u0301" comes before "Caff" in bytes, after it in the index).
TEST(OthersStore, TheStoreIsWrittenAsItsJsonForm) {
  TempDir dir;
  const std::string store = dir / "others.json";
  const std::string every = R"({"folders":[{"path":"/A","searched":12.25,"volume":"disk-A"},{"path":"/B"}],
    "projects":{"/A/Full.aep":{"size":2,"saved":-3.125,"why":"Damaged.","volume":"disk-A","via":["/R/a.mov"],
    "links":[{"path":"/A/a.mov","use":"output","isFolder":true,"up":2,"tail":1,"single":true},
    {"path":"/A/b\"q\".mov","use":"media","isFolder":false}],"twins":{"disk-B":{"links":[],"why":"Gone.",
    "via":["/T/v.mov"]},"disk-C":{"links":[{"path":"/c.mov","use":"media","isFolder":false}]}}},
    "/A/Cafe\u0301.aep":{"size":0,"saved":808000123.123456,"links":[],"via":[]},
    "/A/Caff.aep":{"size":1,"saved":0,"links":[],"via":[]},
    "/A/Caf\uefe9/x\uefff.aep":{"size":1,"saved":2,"links":[],"via":["/\uefe9"],"twins":{"d\uefe9":{"links":[]}}}}})";
  const Others index = Others::fromJson(json::parseStored(every));
  // Confirms that the four paths stayed four separate keys. If some had merged, the comparisons
  // below could pass while covering less.
  ASSERT_EQ(index.projects.size(), 4u);
  // Replaces everything in the stored index, so the file depends on this value alone.
  Others::change(store, [&](Others& stored) { stored = index; });
  // Compares the raw text, not parsed JSON, so key order, number format and escaping all have to
  // match the DOM's output.
  EXPECT_EQ(readText(store), json::dumpStored(Json(index)));
  EXPECT_EQ(Others::from(store), index);
}

TEST(OthersStore, AStoreThatDoesNotDecodeIsKeptAsideBeforeItIsReplaced) {
  TempDir dir;
  const std::string store = dir.write("others.json", "{\"folders\":[{\"path\":\"/Work\"}],\"projects\":{");
  const Others written = Others::change(store, [](Others& index) {
    // The text above is cut off inside "projects", so although "/Work" was complete, the edit
    // starts from an empty index.
    EXPECT_EQ(index, Others{});
    index.folders.push_back(folder("/New"));
  });
  EXPECT_EQ(folderPaths(written), Paths{"/New"});
  EXPECT_EQ(Others::from(store), written);
  auto aside = asideFiles(dir.path());
  // Has to stop the test on failure, because the next lines use aside[0].
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readText(dir / aside[0]), "{\"folders\":[{\"path\":\"/Work\"}],\"projects\":{");
  // others.json.unreadable-2026-12-16T10-20-00
  EXPECT_EQ(aside[0].size(), std::string("others.json.unreadable-2026-12-16T10-20-00").size()) << aside[0];

  // A second bad store in the same second gets a name of its own; a good store is not moved.
  dir.write("others.json", "not json");
  // Frees the first aside name and puts another file there. If the next change falls in the same
  // second it would want that very name; if the second has passed, the names differ anyway and the
  // checks hold too.
  std::filesystem::rename(dir / aside[0], dir / "kept");
  dir.write(aside[0], "taken");
  // Even an edit that does nothing moves the bad store aside and writes a readable one in its
  // place. That is why the next empty change adds no third file.
  Others::change(store, [](Others&) {});
  aside = asideFiles(dir.path());
  ASSERT_EQ(aside.size(), 2u);
  Others::change(store, [](Others&) {});
  EXPECT_EQ(asideFiles(dir.path()).size(), 2u);
  // The file already holding the name must survive with its contents; "not json" has to end up in
  // the other file.
  int taken = 0;
  for (const auto& name : aside) taken += readText(dir / name) == "taken";
  EXPECT_EQ(taken, 1);
  // Also expects the occupied name to be listed first, ahead of the newly made one.
  EXPECT_EQ(readText(dir / aside[0]) + readText(dir / aside[1]), "takennot json") << aside[0] << " " << aside[1];
}

TEST(OthersStore, AChangeThatFailsLeavesTheStoreAsItWas) {
  TempDir dir;
  const std::string store = dir / "others.json";
  Others::change(store, [](Others& index) { index.folders.push_back(folder("/A")); });
  const std::string before = readText(store);

  // The edit has already cleared the folders when it throws. The exception passes through change
  // to the caller, and the half-made edit must not reach the file.
  EXPECT_THROW(Others::change(store,
                              [](Others& index) {
                                index.folders.clear();
                                throw std::runtime_error("no");
                              }),
               std::runtime_error);
  EXPECT_EQ(readText(store), before);

  // The lock file cannot be made: its folder is a file.
  dir.write("Blocked", "a file");
  EXPECT_THROW(Others::change(dir / "Blocked/others.json", [](Others&) {}), FileError);
  EXPECT_EQ(readText(dir / "Blocked"), "a file");
}

TEST(OthersStore, AddingAndRemovingFolders) {
  // These are real folders, since adding "Link to A/B" can only give A/B if the link is resolved
  // on disk.
  FolderBuilder disk;
  const std::string a = disk.folder("A");
  disk.folder("A/B");
  disk.folder("A/C");
  disk.folder("AB");
  disk.symlink("Link to A", a);

  struct Case {
    const char* name;
    Paths listed;
    std::string added;
    Paths expected;
  };
  // Adding A when A/B, Other and A/C are listed drops the two inside it, keeps Other and puts A at
  // the end. "AB" starts with the same letters as "A" but is a sibling, so both stay. In the last
  // row "New" doesn't exist, yet the link in front of it is still resolved.
  const Case cases[] = {
      {"inside a listed folder", {a}, a + "/B", {a}},
      {"the same folder", {a}, a, {a}},
      {"through a symbolic link", {a + "/B"}, disk / "Link to A/B", {a + "/B"}},
      {"above listed folders", {a + "/B", disk / "Other", a + "/C"}, a, {disk / "Other", a}},
      {"a longer name", {a}, disk / "AB", {a, disk / "AB"}},
      {"missing, below a symbolic link", {}, disk / "Link to A/New", {a + "/New"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Others index;
    for (const auto& path : c.listed) index.folders.push_back(folder(path));
    index.projects.emplace(a + "/B/x.aep", entry("/x"));
    index.add(c.added);
    EXPECT_EQ(folderPaths(index), c.expected);
    EXPECT_EQ(index.projects.size(), 1u);  // adding never touches the entries
  }

  Others index;
  // Set directly, because add would not list "/A/B/C" beside "/A". Nested folders are needed to
  // show that an entry can be held by two folders at once.
  index.folders = {folder("/A"), folder("/A/B/C"), folder("/D")};
  for (const auto* path : {"/A/a.aep", "/A/B/C/c.aep", "/A/B/b.aep", "/D/d.aep", "/E/e.aep"}) {
    index.projects.emplace(path, entry("/x"));
  }
  index.remove("/A/");  // no folder is "/A/"; still drops what no folder holds
  EXPECT_EQ(folderPaths(index), (Paths{"/A", "/A/B/C", "/D"}));
  EXPECT_EQ(storedProjectPaths(index), (Paths{"/A/B/C/c.aep", "/A/B/b.aep", "/A/a.aep", "/D/d.aep"}));
  // What counts is whether a remaining folder holds the entry, not whether it lay in the removed
  // one: a.aep and b.aep go, while c.aep is still held by "/A/B/C".
  index.remove("/A");
  EXPECT_EQ(folderPaths(index), (Paths{"/A/B/C", "/D"}));
  EXPECT_EQ(storedProjectPaths(index), (Paths{"/A/B/C/c.aep", "/D/d.aep"}));  // another folder holds c.aep
}

TEST(OthersStore, HeldPathsAndSummaries) {
  EXPECT_TRUE(isAtOrInside("/A", "/A"));
  EXPECT_TRUE(isAtOrInside("/A/b", "/A"));
  // The match has to end at a path separator, so a shared prefix is not enough. The next check
  // shows that case counts.
  EXPECT_FALSE(isAtOrInside("/AB", "/A"));
  EXPECT_FALSE(isAtOrInside("/a/b", "/A"));
  EXPECT_TRUE(isAtOrInside("/Cafe\u0301/x", "/Caf\u00e9"));  // canonically equivalent

  Others index;
  EXPECT_EQ(index.searched(), std::nullopt);
  index.folders = {folder("/A", 50), folder("/B", 20), folder("/C")};
  EXPECT_EQ(index.searched(), std::nullopt);  // one was never searched
  index.folders.pop_back();
  // The oldest date stands for the whole index: of 50 and 20 it is 20. One folder without a date,
  // or no folders at all, gives no date.
  EXPECT_EQ(index.searched(), 20);

  Others::Project twinOnly = entry("/x");
  twinOnly.twins =
      std::map<std::string, Others::Project::Twin>{{"a", {}}, {"b", {.why = "second"}}, {"c", {.why = "third"}}};
  Others::Project both = entry("/x", "own");
  both.twins = std::map<std::string, Others::Project::Twin>{{"a", {.why = "twin"}}, {"b", {.why = "twin"}}};
  // The first entry has no reason at all, the second has reasons only in its twins, and the third
  // has its own and two from twins. That makes two unread entries, not five reasons.
  index.projects = {{"/A/1.aep", entry("/x")}, {"/A/2.aep", twinOnly}, {"/A/3.aep", both}};
  EXPECT_EQ(index.unread(), 2);  // each entry once
  // An entry's own reason comes first, then the first twin in key order that has one. Twin "a" has
  // none, so "b" answers before "c".
  EXPECT_EQ(twinOnly.anyWhy(), "second");
  EXPECT_EQ(both.anyWhy(), "own");
  EXPECT_EQ(entry("/x").anyWhy(), std::nullopt);
}

// The store as the user left it and a search's copy, merged.
class OthersMerge : public ::testing::Test {
 protected:
  // Edits whatever the store holds at that moment, so a second call in one test starts from the
  // result of the merge before it.
  Others stored(const std::function<void(Others&)>& edit) { return Others::change(store, edit); }

  // Must be declared before store, whose initializer uses it; members are initialized in order of
  // declaration.
  TempDir dir;
  std::string store = dir / "others.json";
};

TEST_F(OthersMerge, TheNewerViewOfEachFolderWins) {
  stored([](Others& index) {
    // Volume "s" marks the store's view and "c" the copy's, so the merged folders show which side
    // won.
    index.folders = {folder("/Newer", 300, "s"), folder("/Equal", 200, "s"), folder("/Older", 100, "s"),
                     folder("/Never")};
    index.projects = {{"/Newer/kept.aep", entry("/stored")},
                      {"/Equal/gone.aep", entry("/stored")},
                      {"/Equal/both.aep", entry("/stored")},
                      {"/Older/gone.aep", entry("/stored")},
                      {"/Never/gone.aep", entry("/stored")}};
  });
  Others copy;
  copy.folders = {folder("/Newer", 250, "c"), folder("/Equal", 200, "c"), folder("/Older", 150, "c"), folder("/Never")};
  copy.projects = {{"/Newer/copy.aep", entry("/copy")},
                   {"/Equal/both.aep", entry("/copy")},
                   {"/Older/copy.aep", entry("/copy")},
                   {"/Never/copy.aep", entry("/copy")}};
  // Called on the copy, with the store's path. The result is both returned and written to the
  // store.
  const Others merged = copy.merge(store);

  EXPECT_EQ(merged, Others::from(store));
  // By date: 300 beats 250, so the store wins; at 200 against 200 the copy wins; and 150 beats
  // 100, so the copy wins again. A folder's entries come from the winner alone and are not
  // combined: "/Equal/gone.aep" disappears because the copy lacks it, and "/Newer/copy.aep" is not
  // taken in.
  EXPECT_EQ(merged.folders, (std::vector<Others::Folder>{folder("/Newer", 300, "s"), folder("/Equal", 200, "c"),
                                                         folder("/Older", 150, "c"), folder("/Never")}));
  // A folder never stamped on either side: the copy, still being walked, wins.
  EXPECT_EQ(storedProjectPaths(merged),
            (Paths{"/Equal/both.aep", "/Never/copy.aep", "/Newer/kept.aep", "/Older/copy.aep"}));
  EXPECT_EQ(merged.projects.at("/Equal/both.aep").links, std::vector<Link>{media("/copy")});
}

TEST_F(OthersMerge, TheUsersEditsDuringASearchSurvive) {
  // The search began with /Removed and /Stays; meanwhile the user removed /Removed and
  // added /Added, which a later search of the store stamped.
  stored([](Others& index) {
    index.folders = {folder("/Stays", 10, "s"), folder("/Added", 40, "s")};
    index.projects = {{"/Stays/old.aep", entry("/stored")}, {"/Added/a.aep", entry("/stored")}};
  });
  Others copy;
  copy.folders = {folder("/Removed", 50, "c"), folder("/Stays", 50, "c")};
  copy.projects = {{"/Removed/r.aep", entry("/copy")}, {"/Stays/new.aep", entry("/copy")}};
  const Others merged = copy.merge(store);
  // The store decides which folders exist. "/Removed" stays out despite its date of 50, along with
  // r.aep, and "/Added" stays although the copy doesn't know it. For "/Stays", on both sides, 50
  // beats 10 and the copy's entries replace the stored one.
  EXPECT_EQ(folderPaths(merged), (Paths{"/Stays", "/Added"}));
  EXPECT_EQ(merged.folders[1], folder("/Added", 40, "s"));
  EXPECT_EQ(storedProjectPaths(merged), (Paths{"/Added/a.aep", "/Stays/new.aep"}));

  // A copy that knows an inner folder the store has since replaced by its parent: the
  // inner one is no stored folder, so it wins, but only what a stored folder holds comes in.
  stored([](Others& index) {
    // Replaces both lists, so nothing from the first half of the test carries over.
    index.folders = {folder("/Stays/Deep", 10, "s")};
    index.projects = {{"/Stays/Deep/d.aep", entry("/stored")}};
  });
  Others inner;
  inner.folders = {folder("/Stays", 60, "c")};
  inner.projects = {{"/Stays/Deep/d.aep", entry("/copy")}, {"/Stays/top.aep", entry("/copy")}};
  const Others again = inner.merge(store);
  EXPECT_EQ(folderPaths(again), Paths{"/Stays/Deep"});
  // The stored folder keeps its own date of 10; the 60 belongs to "/Stays", a different path, and
  // is not passed down.
  EXPECT_EQ(again.folders[0].searched, 10);
  // The copy's top.aep lies in "/Stays" but not in "/Stays/Deep", the one stored folder, so it is
  // left out. d.aep lies in both, and the link below shows that the copy's version of it was
  // taken.
  EXPECT_EQ(storedProjectPaths(again), Paths{"/Stays/Deep/d.aep"});
  EXPECT_EQ(again.projects.at("/Stays/Deep/d.aep").links, std::vector<Link>{media("/copy")});
}

}  // namespace
}  // namespace vantrel
