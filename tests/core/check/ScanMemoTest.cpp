#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/check/OnceMap.h"
#include "core/check/ScanMemo.h"

namespace vantrel {
namespace {

ScanMemo::QuestionView asked(std::uint32_t place, const std::string& path, bool folder, int up, int tail,
                             std::size_t hash) {
  return {place, path, folder, up, tail, hash};
}

ScanMemo::QuestionView asked(std::uint32_t place, const std::string& path, bool folder, int up, int tail) {
  return asked(place, path, folder, up, tail, std::hash<std::string_view>()(path));
}

// Questions that differ in one part only are different questions; thousands of them
// (past several growths of the table) each keep their own answer.
TEST(ScanMemoAnswers, EachQuestionKeepsItsOwnAnswer) {
  ScanMemo::Answers answers;
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i) paths.push_back("/Job/Footage/clip " + std::to_string(i) + ".mov");
  const auto mark = [](std::size_t i, int variant) { return std::to_string(i) + "/" + std::to_string(variant); };
  const auto variants = [&](std::size_t i) {
    const std::string& path = paths[i];
    return std::vector<ScanMemo::QuestionView>{asked(0, path, false, -1, -1), asked(1, path, false, -1, -1),
                                               asked(0, path, true, -1, -1), asked(0, path, false, 2, -1),
                                               asked(0, path, false, -1, 3)};
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int variant = 0;
    for (const auto& question : variants(i)) {
      ASSERT_EQ(answers.find(question), nullptr);
      answers.add(question, {.resolved = {Standing::possible, mark(i, variant++)}});
    }
  }
  EXPECT_EQ(answers.size(), paths.size() * 5);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int variant = 0;
    for (const auto& question : variants(i)) {
      answers.prefetch(question);
      const ScanMemo::Answer* answer = answers.find(question);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->resolved.actual, mark(i, variant++));
    }
  }
}

// Paths whose hashes agree are still told apart by the paths themselves, and an answer
// stays where it is while the table grows.
TEST(ScanMemoAnswers, EqualHashesAndStableAnswers) {
  ScanMemo::Answers answers;
  const std::string first = "/a.mov";
  const std::string second = "/b.mov";
  ScanMemo::Answer& kept = answers.add(asked(0, first, false, -1, -1, 7), {.resolved = {Standing::inside}});
  answers.add(asked(0, second, false, -1, -1, 7), {.resolved = {Standing::missing}});
  for (int i = 0; i < 1000; ++i) {
    const std::string path = "/other " + std::to_string(i);
    answers.add(asked(0, path, false, -1, -1), {});
  }
  EXPECT_EQ(answers.find(asked(0, first, false, -1, -1, 7)), &kept);
  ASSERT_NE(answers.find(asked(0, second, false, -1, -1, 7)), nullptr);
  EXPECT_EQ(answers.find(asked(0, second, false, -1, -1, 7))->resolved.standing, Standing::missing);
  EXPECT_EQ(answers.find(asked(0, "/c.mov", false, -1, -1, 7)), nullptr);
}

// Threads that ask for the same values at once, each value asking in turn for the one
// above it, get each value made exactly once, and all get the same kept value.
TEST(ScanMemoThreads, EachValueIsMadeOnceWhoeverAsks) {
  constexpr int kKeys = 3000;
  constexpr int kThreads = 8;
  for (const Sharing sharing : {Sharing::threads, Sharing::oneTask}) {
    OnceMap<std::string, std::string> values(sharing);
    std::vector<std::atomic<int>> made(kKeys);
    const std::function<const std::string&(int)> value = [&](int key) -> const std::string& {
      return values.get(std::to_string(key), [&] {
        made[static_cast<std::size_t>(key)] += 1;
        // Asked while this one is being made, as a path's status asks for its folder's.
        const std::string above = key == 0 ? std::string() : value(key / 2);
        return above + "/" + std::to_string(key);
      });
    };
    const int threads = sharing == Sharing::threads ? kThreads : 1;
    std::vector<std::vector<const std::string*>> seen(static_cast<std::size_t>(threads));
    {
      std::vector<std::jthread> askers;
      for (int t = 0; t < threads; ++t) {
        askers.emplace_back([&, t] {
          std::vector<int> keys(kKeys);
          for (int i = 0; i < kKeys; ++i) keys[static_cast<std::size_t>(i)] = i;
          std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(t)));
          auto& mine = seen[static_cast<std::size_t>(t)];
          mine.resize(kKeys);
          for (const int key : keys) mine[static_cast<std::size_t>(key)] = &value(key);
        });
      }
    }
    EXPECT_EQ(values.size(), static_cast<std::size_t>(kKeys));
    for (int key = 0; key < kKeys; ++key) {
      const auto at = static_cast<std::size_t>(key);
      EXPECT_EQ(made[at], 1) << key;
      for (const auto& mine : seen) ASSERT_EQ(mine[at], seen.front()[at]) << key;
    }
    EXPECT_EQ(*seen.front()[5], "/0/1/2/5");
  }
}

// A map freed in parts, each on its own thread, holds nothing once every part is freed,
// whatever the count of parts against the shards, and then makes each value afresh.
TEST(ScanMemoThreads, ReleasedInPartsThenMadeAfresh) {
  constexpr int kKeys = 2000;
  for (const Sharing sharing : {Sharing::threads, Sharing::oneTask}) {
    for (const std::size_t parts : {1u, 3u, 8u, 100u}) {
      OnceMap<std::string, std::string> values(sharing);
      int made = 0;
      const auto value = [&](int key) -> const std::string& {
        return values.get(std::to_string(key), [&] {
          ++made;
          return "value " + std::to_string(key);
        });
      };
      for (int key = 0; key < kKeys; ++key) value(key);
      {
        std::vector<std::jthread> freeing;
        for (std::size_t part = 0; part < parts; ++part) {
          freeing.emplace_back([&values, part, parts] { values.release(part, parts); });
        }
      }
      EXPECT_EQ(values.size(), 0u) << parts;
      EXPECT_EQ(values.ready(std::string("7")), nullptr);
      EXPECT_EQ(value(7), "value 7");
      EXPECT_EQ(made, kKeys + 1) << parts;
    }
  }
}

}  // namespace
}  // namespace vantrel
