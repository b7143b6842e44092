/*
 * Checks that an OthersKeeper reuses the index it holds while the store file is unchanged, and
 * otherwise answers just as a fresh read would. The tests write a store with Others::change, let a
 * keeper load it, and then alter the file behind the keeper's back. Comparing the index pointers
 * shows whether the held index was reused; comparing what they point to shows whether it is right.
 * The last tests write through the keeper itself, by change and merge, and expect the result to be
 * held without another read.
 */
#include "core/check/OthersKeeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/check/Others.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::TempDir;

// An index with a bit of everything a store holds: the held copy must be the one a
// fresh read gives, to the last field.
Others::Edit keptIndexEdit(const std::string& link) {
  // The link is captured by value because the edit runs after this function has returned.
  return [link](Others& index) {
    index.folders = {Others::Folder("/Jobs")};
    index.folders.front().searched = 1234.5;
    Others::Project project{.size = 10, .saved = 100.25, .links = {testing::media(link)}, .volume = "disk"};
    project.via = {"/Real" + link};
    project.twins = std::map<std::string, Others::Project::Twin>{
        {"disk-B", {.links = {testing::media("/B/b.mov")}, .why = "Nobody here may open it."}}};
    index.projects.insert_or_assign("/Jobs/Caf\u00e9.prproj", project);
    // A size of zero and a negative time are edge values that must also survive being written and
    // read.
    index.projects.insert_or_assign("/Jobs/Plain.aep", Others::Project{.size = 0, .saved = -3.5});
  };
}

struct stat keptStatus(const std::string& path) {
  // Zeroed first, because a failed stat only records a test failure and the status is returned all
  // the same.
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

void keptSetTimes(const std::string& path, const struct stat& like) {
  // utimensat takes the access time first and the modification time second. It cannot set the
  // inode's change time, which moves on with the call.
  const struct timespec times[2] = {like.st_atim, like.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The same text with one digit changed: the same size, another index.
std::string keptOtherText(std::string text) {
  const auto at = text.find("\"size\":10");
  EXPECT_NE(at, std::string::npos);
  // Offset 8 is the second digit of the number: in "size":10 the quotes, name and colon take
  // offsets 0 to 6, the 1 is at 7 and the 0 at 8. The size becomes 12 and the text keeps its
  // length.
  text[at + 8] = '2';
  return text;
}

// Reads in binary, so the bytes come back exactly as stored. A file that cannot be opened gives an
// empty text, on which keptOtherText then reports a failure.
std::string keptText(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char piece[4096];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    std::fclose(file);
  }
  return text;
}

TEST(OthersKeeper, AnUnchangedStoreIsReadOnce) {
  TempDir dir;
  const std::string store = dir / "others.json";
  Others::change(store, keptIndexEdit("/A/a.mov"));
  OthersKeeper keeper(store);

  const auto first = keeper.load();
  const auto second = keeper.load();
  EXPECT_EQ(first.found, stores::Found::read);
  EXPECT_EQ(second.found, stores::Found::read);
  EXPECT_EQ(first.index, second.index);  // the very same index, not read again
  EXPECT_EQ(*first.index, Others::from(store));
  // from gives the index alone, and it is the same held object that load returns.
  EXPECT_EQ(keeper.from(), first.index);
}

// Whatever happened to the store since it was held, the keeper answers as a fresh read
// does, and never with the held index.
TEST(OthersKeeper, AStoreThatIsNoLongerTheHeldFileIsReadAgain) {
  // shift alters the store behind the keeper, and found is what a fresh load must report
  // afterwards.
  struct Shift {
    const char* name;
    std::function<void(const std::string& store)> shift;
    stores::Found found;
  };
  const Shift shifts[] = {
      {"replaced by another of the same size and modification time (a new inode)",
       [](const std::string& store) {
         const struct stat was = keptStatus(store);
         // The new file is written beside the old one, so both exist until the rename and cannot
         // share an inode number.
         const std::string next = store + ".next";
         {
           std::FILE* file = std::fopen(next.c_str(), "wb");
           const std::string text = keptOtherText(keptText(store));
           std::fwrite(text.data(), 1, text.size(), file);
           std::fclose(file);
         }
         // Only after the file is closed: fclose writes out the buffered bytes, which would move
         // the modification time again.
         keptSetTimes(next, was);
         std::filesystem::rename(next, store);
         const struct stat now = keptStatus(store);
         EXPECT_NE(now.st_ino, was.st_ino);
         EXPECT_EQ(now.st_size, was.st_size);
         EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
         EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
       },
       stores::Found::read},
      {"rewritten in place, its size and modification time put back",
       [](const std::string& store) {
         const struct stat was = keptStatus(store);
         const std::string text = keptOtherText(keptText(store));
         // Opened without truncating, the file keeps its inode, and a text of equal length
         // overwrites every old byte.
         std::FILE* file = std::fopen(store.c_str(), "r+b");
         std::fwrite(text.data(), 1, text.size(), file);
         std::fclose(file);
         // With inode, size and modification time all as before, the change time is what a stat
         // can still tell the rewrite by.
         keptSetTimes(store, was);
         EXPECT_EQ(keptStatus(store).st_ino, was.st_ino);
       },
       stores::Found::read},
      {"written by someone else through the store's lock",
       [](const std::string& store) { Others::change(store, keptIndexEdit("/A/other.mov")); }, stores::Found::read},
      {"a folder in its place (unreadable)",
       [](const std::string& store) {
         std::filesystem::remove(store);
         std::filesystem::create_directory(store);
       },
       stores::Found::unreadable},
      {"no longer an index",
       [](const std::string& store) {
         std::FILE* file = std::fopen(store.c_str(), "wb");
         // An array that is never closed, so the file can be read but not parsed.
         std::fputs("[1, 2", file);
         std::fclose(file);
       },
       stores::Found::undecodable},
      {"removed", [](const std::string& store) { std::filesystem::remove(store); }, stores::Found::nothing},
  };
  for (const auto& s : shifts) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    const std::string store = dir / "others.json";
    Others::change(store, keptIndexEdit("/A/a.mov"));
    OthersKeeper keeper(store);
    const auto held = keeper.load().index;

    s.shift(store);
    // The fresh read is the yardstick. Checking its result first proves that the shift really
    // brought about the state the case names.
    const auto fresh = Others::load(store);
    ASSERT_EQ(fresh.found, s.found);
    const auto now = keeper.load();
    EXPECT_EQ(now.found, s.found);
    // This compares the pointers: the keeper must hand out another index, not the one it held.
    EXPECT_NE(now.index, held);
    EXPECT_EQ(*now.index, fresh.index);
    if (s.found == stores::Found::read) {
      // Every shift that leaves a readable store also changes its content, so equal content would
      // mean the old index came back.
      EXPECT_NE(*now.index, *held);
    } else {
      // When the store cannot be read or decoded, or is gone, the answer is an empty index rather
      // than the last good one.
      EXPECT_EQ(*now.index, Others{});
    }
  }
}

TEST(OthersKeeper, WhatItWritesIsHeldAsAFreshReadGivesIt) {
  TempDir dir;
  const std::string store = dir / "Data/others.json";
  OthersKeeper keeper(store);
  EXPECT_EQ(*keeper.from(), Others{});  // no store yet

  const auto written = keeper.change(keptIndexEdit("/A/a.mov"));
  EXPECT_EQ(keeper.from(), written);  // not read again
  EXPECT_EQ(*written, Others::from(store));

  // A copy to edit, so that the index the keeper holds stays as it is until merge.
  Others searched = *written;
  searched.folders.front().searched = 5000;
  searched.projects.erase("/Jobs/Plain.aep");
  const auto merged = keeper.merge(searched);
  EXPECT_EQ(keeper.from(), merged);
  EXPECT_EQ(*merged, Others::from(store));
  // The edit stored two projects and the copy dropped one. A count of 1 shows that merge takes
  // over the removal instead of bringing the project back from the store.
  EXPECT_EQ(merged->projects.size(), 1u);
}

TEST(OthersKeeper, AChangeThatFailsKeepsWhatIsHeldTrue) {
  TempDir dir;
  const std::string store = dir / "others.json";
  OthersKeeper keeper(store);
  const auto written = keeper.change(keptIndexEdit("/A/a.mov"));
  EXPECT_THROW(keeper.change([](Others& index) {
    // The folders are cleared before the throw, so an edit made directly on the held index would
    // show up in the comparisons below.
    index.folders.clear();
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  // The same pointer as before the failed change, and the next line shows that the file still
  // matches it.
  EXPECT_EQ(keeper.from(), written);
  EXPECT_EQ(*keeper.from(), Others::from(store));
}

}  // namespace
}  // namespace vantrel
