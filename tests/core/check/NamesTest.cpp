#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/check/Names.h"
#include "core/files/Link.h"
#include "core/platform/Mounts.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;
using Paths = std::vector<std::string>;

TEST(Names, AddedItemsAreFoundByNameInsideAFolder) {
  Names names;
  names.add("/Job/Footage/A.mov", "/Job");
  names.add("/Job/Old/a.MOV", "/Job");
  names.add("/Job/Old/b.mov", "/Job");
  names.add("/Job/Caf\u00E9.mov", "/Job");
  EXPECT_EQ(names.find("a.mov", "/Job"), (Paths{"/Job/Footage/A.mov", "/Job/Old/a.MOV"}));
  EXPECT_EQ(names.find("A.MOV", "/Job/Old"), (Paths{"/Job/Old/a.MOV"}));
  EXPECT_EQ(names.find("a.mov", "/Job/Foot"), Paths{});
  EXPECT_EQ(names.find("CAFE\u0301.mov", "/Job"), (Paths{"/Job/Caf\u00E9.mov"}));
}

TEST(Names, AFolderOutsideTheWalkedOnesIsWalkedOnce) {
  FolderBuilder disk;
  const std::string a = disk.file("Job/Footage/a.mov");
  const std::string b = disk.file("Job/Footage/Sub/a.mov");
  disk.file("Job/Footage/.Hidden/a.mov");
  disk.file("Job/.a.mov");
  Names names;
  EXPECT_EQ(names.find("a.mov", disk / "Job/Footage"), (Paths{b, a}));  // "Sub" sorts before "a.mov"
  // Walked once: what appears afterwards is not seen, also from a folder inside it.
  disk.file("Job/Footage/Sub/Deeper/a.mov");
  EXPECT_EQ(names.find("a.mov", disk / "Job/Footage"), (Paths{b, a}));
  EXPECT_EQ(names.find("a.mov", disk / "Job/Footage/Sub"), Paths{b});
  // A folder above is walked in its turn, and then answers for the folders inside it
  // from the nearest walked one.
  disk.file("Job/a.mov");
  EXPECT_EQ(names.find("a.mov", disk / "Job").size(), 4u);
  EXPECT_EQ(names.find("a.mov", disk / "Job/Footage"), (Paths{b, a}));
}

// The folder of 3 path components that holds `path` ("/tmp/vantrel-test-…" or "/var/tmp").
std::string topOf(const std::string& path) {
  const auto parts = pathComponents(path);
  return "/" + parts.at(1) + "/" + parts.at(2);
}

TEST(Names, TopFoldersAreNeverWalked) {
  Names names;
  EXPECT_EQ(names.find("doc", "/usr/share"), Paths{});  // "/", "usr", "share"
  EXPECT_EQ(names.find("tmp", "/"), Paths{});
  FolderBuilder disk;
  const std::string file = disk.file("Job/never-walked-from-the-top.mov");
  EXPECT_EQ(names.find("never-walked-from-the-top.mov", topOf(disk.path())), Paths{});
  EXPECT_EQ(names.find("never-walked-from-the-top.mov", disk / "Job"), Paths{file});
}

// However the same questions are ordered, each gets the same answer.
TEST(Names, AnswersDoNotDependOnEarlierQuestions) {
  FolderBuilder disk;
  const std::string a = disk.file("Job/Footage/a.mov");
  const std::string b = disk.file("Job/Footage/Sub/a.mov");
  const std::string top = topOf(disk.path());
  struct Question {
    std::string folder;
    Paths answer;
  };
  const std::vector<Question> questions = {
      {top, {}},  // never walked, and no walked folder either
      {disk / "Job", {b, a}},
      {disk / "Job/Footage/Sub", {b}},
      {disk / "Job/Footage", {b, a}},
  };
  std::vector<std::size_t> order = {0, 1, 2, 3};
  do {
    Names names;
    for (const std::size_t i : order) {
      EXPECT_EQ(names.find("a.mov", questions[i].folder), questions[i].answer)
          << questions[i].folder << " after " << ::testing::PrintToString(order);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// Threads asking at once, while some of their questions walk folders and others are
// answered from what is known, each get the answer a lone question gets.
TEST(Names, ThreadsAskingAtOnceGetTheAnswersOfOne) {
  FolderBuilder disk;
  const std::string a = disk.file("Job/Footage/a.mov");
  const std::string b = disk.file("Job/Footage/Sub/a.mov");
  const std::string c = disk.file("Other/Reel/a.mov");
  struct Question {
    std::string folder;
    Paths answer;
  };
  const std::vector<Question> questions = {
      {disk / "Job", {a, b}},  // in the order added
      {disk / "Job/Footage/Sub", {b}},
      {disk / "Other", {c}},
      {disk / "Other/Reel", {c}},
  };
  for (int round = 0; round < 20; ++round) {
    Names names;
    names.add(a, disk / "Job");
    names.add(b, disk / "Job");
    std::vector<std::vector<Paths>> answers(8);
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < answers.size(); ++t) {
        threads.emplace_back([&, t] {
          for (std::size_t i = 0; i < 50; ++i) {
            answers[t].push_back(names.find("A.mov", questions[(i + t) % questions.size()].folder));
          }
        });
      }
    }
    for (std::size_t t = 0; t < answers.size(); ++t) {
      for (std::size_t i = 0; i < answers[t].size(); ++i) {
        ASSERT_EQ(answers[t][i], questions[(i + t) % questions.size()].answer) << "thread " << t << ", question " << i;
      }
    }
  }
}

// An index made from another answers from the walks that one held, as they were
// walked; each walks the rest for itself, and neither sees the other's later walks.
TEST(Names, AnIndexMadeFromAnotherAnswersFromItsWalks) {
  FolderBuilder disk;
  const std::string a = disk.file("Job/Footage/a.mov");
  Names learnt;
  ASSERT_EQ(learnt.find("a.mov", disk / "Job"), Paths{a});
  disk.file("Job/Later/a.mov");
  Names names(learnt);
  EXPECT_EQ(names.find("a.mov", disk / "Job"), Paths{a});
  EXPECT_EQ(names.find("a.mov", disk / "Job/Later"), Paths{});  // inside the walk it holds
  const std::string c = disk.file("Other/a.mov");
  EXPECT_EQ(names.find("a.mov", disk / "Other"), Paths{c});
  const std::string d = disk.file("Other/Sub/a.mov");
  EXPECT_EQ(learnt.find("a.mov", disk / "Other"), (Paths{d, c}));  // walked by itself, later
  EXPECT_EQ(names.find("a.mov", disk / "Other"), Paths{c});
  EXPECT_EQ(learnt.find("a.mov", disk / "Job"), Paths{a});
}

// A walk cut short at the limit answers for its own folder only: a folder inside it is
// walked by itself, as it would be had it been asked first.
TEST(Names, AWalkCutShortDoesNotAnswerForTheFoldersInsideIt) {
  FolderBuilder disk;
  const std::string folder = disk.folder("Job/Many");
  for (std::size_t i = 0; i < Names::kLimit; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05zu", i);
    disk.file("Job/Many/" + std::string(name), "");
  }
  const std::string late = disk.file("Job/Many/zz/late.mov");  // walked after all the others
  Names names;
  EXPECT_EQ(names.find("late.mov", folder), Paths{});
  EXPECT_EQ(names.find("late.mov", folder + "/zz"), Paths{late});
  EXPECT_EQ(Names().find("late.mov", folder + "/zz"), Paths{late});
}

TEST(Names, TheWalkStopsAtTheLimit) {
  FolderBuilder disk;
  const std::string folder = disk.folder("Job/Many");
  for (std::size_t i = 0; i < Names::kLimit; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05zu", i);
    disk.file("Job/Many/" + std::string(name), "");
  }
  disk.file("Job/Many/zz.mov");  // walked after all the others
  Names names;
  EXPECT_EQ(names.find("f00000", folder), Paths{folder + "/f00000"});
  EXPECT_EQ(names.find("zz.mov", folder), Paths{});
}

TEST(Names, TheWalkStopsWhenCancelled) {
  FolderBuilder disk;
  const std::string first = disk.file("Job/a.mov");
  disk.file("Job/b.mov");
  std::stop_source stop;
  stop.request_stop();
  Names names;
  EXPECT_EQ(names.find("a.mov", disk / "Job", stop.get_token()), Paths{first});
  EXPECT_EQ(names.find("b.mov", disk / "Job"), Paths{});
}

TEST(Names, KernelFileSystemsAreNotWalked) {
  FolderBuilder disk;
  disk.file("Job/Proc/1/status");
  disk.file("Job/Auto/share/a.mov");
  const std::string kept = disk.file("Job/Footage/status");
  Mounts::setTable(std::vector<Mount>{
      {.point = "/", .type = "ext4"},
      {.point = disk / "Job/Proc", .type = "proc"},
      {.point = disk / "Job/Auto", .type = "autofs"},
  });
  Names names;
  EXPECT_EQ(names.find("status", disk / "Job"), Paths{kept});
  EXPECT_EQ(names.find("a.mov", disk / "Job"), Paths{});
  // Nor is a folder that lies in one.
  EXPECT_EQ(Names().find("status", disk / "Job/Proc/1"), Paths{});
  Mounts::setTable(std::nullopt);
  // This machine's own /proc.
  EXPECT_EQ(Names().find("status", "/proc/self/task"), Paths{});
}

}  // namespace
}  // namespace vantrel
