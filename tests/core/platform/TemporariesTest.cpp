/*
 * Checks which file names Temporaries takes for its own and which leftovers a sweep may remove.
 * The sweep tests fill a scratch folder, sweep it against a moment set before or after the files
 * were written, and compare what remains. The last test gets a real orphan from a child killed
 * while holding a temporary, then sweeps through a Sweep object, which visits a folder once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "core/platform/Env.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Uuid.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::namesIn;
using testing::TempDir;
using Names = std::vector<std::string>;

// A moment a minute away from now.
timespec minuteFromNow(int sign) {
  // With +1, files written just now are older than the moment and may be swept; with -1 they are
  // younger and must stay.
  timespec time = Temporaries::now();
  time.tv_sec += sign * 60;
  return time;
}

TEST(Temporaries, OnlyTaggedNamesOfTheTwoShapesAreOurs) {
  const std::string tagged = Temporaries::newUuid();
  const std::string plain = newUuid();
  struct NameCase {
    std::string name;
    bool ours;
  };
  // The tag has to be a complete, upper-case UUID right after a dot, and what follows it must be
  // nothing or a dot with an extension. The tag cut to 35 of its 36 characters is refused.
  const NameCase cases[] = {
      {"." + tagged, true},
      {"." + tagged + ".aep", true},
      {"." + tagged + ".prproj", true},
      {".relinked.json." + tagged, true},
      {Temporaries::newName(), true},
      {Temporaries::newName("psd"), true},
      {Temporaries::newStoreName("history.json"), true},
      // Shapes of other programs' files, and of Vantrel's own before it tagged them.
      {"." + plain, false},
      {"." + plain + ".aep", false},
      {".relinked.json." + plain, false},
      {tagged, false},
      {tagged + ".aep", false},
      {"." + tagged + ".", false},
      {"." + tagged + "x", false},
      {"." + tagged.substr(0, 35), false},
      {".x" + tagged, false},
      {"." + std::string(36, 'A'), false},
      {".56414e54-524c-8abc-9def-0123456789ab", false},  // lower case
      {".56414E54-524C-4ABC-9DEF-0123456789AB", false},  // version 4
      {".56414E54-524C-8ABC-CDEF-0123456789AB", false},  // another variant
      {".56414E54-524C-8ABC-9DEF-0123456789AG", false},
      {"Ad.aep", false},
      {".", false},
      {"", false},
  };
  for (const auto& each : cases) EXPECT_EQ(Temporaries::isOurs(each.name), each.ours) << each.name;

  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(Temporaries::newUuid()).second);
}

TEST(Temporaries, ASweepRemovesOnlyUnheldLeftoversOfOurs) {
  TempDir dir;
  const std::string plain = "." + newUuid() + ".aep";
  const std::string leftover = Temporaries::newName("aep");
  const std::string bare = Temporaries::newName();
  const std::string store = Temporaries::newStoreName("relinked.json");
  const std::string held = Temporaries::newName("prproj");
  const std::string folder = Temporaries::newName();
  const std::string link = Temporaries::newName("psd");
  for (const auto& name : {plain, leftover, bare, store, std::string("Ad.aep")}) dir.write(name, "x");
  const auto holding = Temporaries::Hold::make(dir / held, 0644);
  // The folder and the link carry names of ours, so their kind alone has to save them.
  dir.folder(folder);
  std::filesystem::create_symlink(dir / "Ad.aep", dir / link);

  // The three are leftover, bare and store. The moment lies ahead of every file here, so age
  // protects none of those that stay.
  EXPECT_EQ(Temporaries::sweep(dir.path(), minuteFromNow(+1)), 3);
  Names kept{plain, held, folder, link, "Ad.aep"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dir.path()), kept);
}

TEST(Temporaries, ALeftoverYoungerThanTheOperationStays) {
  TempDir dir;
  const std::string leftover = dir.write(Temporaries::newName(), "x");
  EXPECT_EQ(Temporaries::sweep(dir.path(), minuteFromNow(-1)), 0);
  EXPECT_TRUE(std::filesystem::exists(leftover));
}

TEST(Temporaries, AKilledHoldersTemporaryIsSweptOnceByAnOperation) {
  TempDir dir;
  const std::string path = dir / Temporaries::newName("aep");
  // The child writes part of a temporary and dies holding it.
  EXPECT_EQ(testing::runInChild([&] {
              const auto held = Temporaries::Hold::make(path, 0644);
              // SIGKILL runs no destructors, so the file outlives its holder. Results 1 and 2 tell
              // a short write and a survived kill from the expected -1.
              if (::write(held.fd(), "half", 4) != 4) return 1;
              ::raise(SIGKILL);
              return 2;
            }),
            -1);
  ASSERT_TRUE(std::filesystem::exists(path));

  Env aMinuteOn;
  aMinuteOn.clock = [] {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    time.tv_sec += 60;
    return time;
  };
  // The optional lets the Sweep be built under the shifted clock and outlive that scope.
  std::optional<Temporaries::Sweep> made;
  {
    const Env::Use in(aMinuteOn);
    made.emplace();
  }
  Temporaries::Sweep& sweep = *made;
  sweep.before(dir.path());
  EXPECT_TRUE(namesIn(dir.path()).empty());

  // Each folder once per operation: a later leftover waits for the next one.
  const std::string later = dir.write(Temporaries::newName(), "x");
  // The new file is also older than the shifted moment, so only the earlier visit to this folder
  // keeps it.
  sweep.before(dir.path());
  EXPECT_TRUE(std::filesystem::exists(later));
}

}  // namespace
}  // namespace vantrel
