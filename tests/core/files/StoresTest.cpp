/*
 * Runs the store helpers on real files: withLock holds an flock on a hidden file beside the store,
 * and updateList reads a JSON list, passes it to an edit and writes the result back. The tests
 * cover a store that is missing, damaged or closed to the reader, an edit that throws, two
 * processes appending at once, and waits for the lock that end by a stop request or by release. A
 * caller that changes a shared list wraps updateList in withLock, so that reading, editing and
 * writing are one step to other processes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/cleanup/CleanUp.h"
#include "core/files/Stores.h"
#include "core/relink/Relink.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;
using testing::TempDir;

Relink::Record storedRecord(const std::string& from) {
  return Relink::Record{.from = from, .to = from + "_relinked", .fromSum = "a", .toSum = "b"};
}

TEST(Stores, TheLockFileLiesBesideTheStore) {
  // The lock name is the store's own with a dot in front and ".lock" behind, in the same folder. A
  // store directly under the root must not end up with a doubled slash.
  EXPECT_EQ(StoreLock::lockPath("/Data/others.json"), "/Data/.others.json.lock");
  EXPECT_EQ(StoreLock::lockPath("/relinked.json"), "/.relinked.json.lock");

  TempDir dir;
  const std::string store = dir / "Data/Deeper/relinked.json";
  // Data/Deeper does not exist yet, so taking the lock has to create the folders. The body writes
  // nothing, and locking alone must not create the store.
  const int answer = withLock(store, [] { return 42; });
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Data/Deeper/.relinked.json.lock"));
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST(Stores, TheLockIsReleasedWhenTheBodyThrows) {
  TempDir dir;
  const std::string store = dir / "cleaned.json";
  EXPECT_THROW(withLock(store, []() -> int { throw std::runtime_error("no"); }), std::runtime_error);
  // Opened without O_CREAT, so this also shows that the lock file stays on disk after release.
  const int fd = ::open(StoreLock::lockPath(store).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // An flock belongs to one opening of the file, so a lock still held through another descriptor
  // of this process would conflict here. LOCK_NB turns that into a failure instead of a hang.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST(Stores, UpdateListOnAMissingStoreWritesWhatTheEditAdded) {
  TempDir dir;
  const std::string store = dir / "relinked.json";
  withLock(store, [&] {
    updateList<Relink::Record>(store, [](std::vector<Relink::Record>& list) {
      EXPECT_TRUE(list.empty());
      list.push_back(storedRecord("/a.aep"));
    });
  });
  const auto stored = json::parse(readText(store));
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Relink::Record::fromJson(stored[0]).from, "/a.aep");
  EXPECT_EQ(readText(store).find('\n'), std::string::npos);  // no pretty printing
}

TEST(Stores, AnUnreadableOwnListIsRefusedAndLeftAlone) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string contents;
  };
  // The object and the bad element are well-formed JSON: one fails for not being an array, the
  // other only once its element is decoded.
  const Case cases[] = {
      {"not json", "this is not JSON"},
      {"an object", R"({"from":"/a"})"},
      {"a bad element", R"([{"from":"/a","to":"/b","date":1,"sum":"x","mark":7}])"},
      {"cut short", R"([{"from":"/a","to":"/b","date":1,)"},
  };
  for (const auto& c : cases) {
    const std::string store = dir.write(std::string(c.name) + ".json", c.contents);
    try {
      // The edit would add an element, so the unchanged contents checked below show that nothing
      // was saved.
      updateList<CleanUp::Away>(store, [](std::vector<CleanUp::Away>& list) { list.emplace_back(); });
      ADD_FAILURE() << c.name;
    } catch (const ReadError& error) {
      EXPECT_EQ(error.kind(), ReadError::Kind::unreadable);
      EXPECT_EQ(error.description(), "Vantrel's own list can't be read: " + store + ".");
    }
    EXPECT_EQ(readText(store), c.contents) << c.name;
  }

  // A folder where the list should be is not an empty list either.
  const std::string folder = dir.folder("folder.json");
  EXPECT_THROW(updateList<CleanUp::Away>(folder, [](auto&) {}), ReadError);
}

TEST(Stores, AListThatCannotBeOpenedIsRefusedAndLeftAlone) {
  // The folder is opened to everyone, so that the refusal comes from the store's own mode 0.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string store = dir.write("relinked.json", "[]");
  ASSERT_EQ(::chmod(store.c_str(), 0), 0);
  // Done as another user because root may read a file of mode 0. The child answers 0 for the
  // expected message, 2 for another ReadError and 1 when nothing was thrown.
  const int status = testing::runAsNobody([&] {
    try {
      updateList<Relink::Record>(store, [](auto& list) { list.push_back(storedRecord("/a")); });
    } catch (const ReadError& error) {
      return error.description() == "Vantrel's own list can't be read: " + store + "." ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  ::chmod(store.c_str(), 0644);
  EXPECT_EQ(readText(store), "[]");
}

TEST(Stores, AnEditThatThrowsWritesNothing) {
  TempDir dir;
  const std::string store = dir.write("relinked.json", "[]");
  EXPECT_THROW(updateList<Relink::Record>(store,
                                          [](auto& list) {
                                            list.push_back(storedRecord("/a"));
                                            // Thrown after the list in memory has changed, so the
                                            // record must not reach the disk.
                                            throw std::runtime_error("stop");
                                          }),
               std::runtime_error);
  EXPECT_EQ(readText(store), "[]");
}

TEST(Stores, TwoProcessesAppendingAtOnceLoseNothing) {
  TempDir dir;
  const std::string store = dir / "Data/relinked.json";
  constexpr int kEach = 60;
  const auto append = [&](const std::string& who) {
    return testing::startChild([&store, who] {
      for (int i = 0; i < kEach; ++i) {
        // The lock is taken anew for each record, which lets the two children interleave. Without
        // it both could read the same list, and the later write would drop the other's record.
        withLock(store, [&] {
          updateList<Relink::Record>(store, [&](auto& list) { list.push_back(storedRecord(who + std::to_string(i))); });
        });
      }
      return 0;
    });
  };
  const pid_t first = append("/a");
  const pid_t second = append("/b");
  EXPECT_EQ(testing::waitChild(first), 0);
  EXPECT_EQ(testing::waitChild(second), 0);

  std::set<std::string> seen;
  for (const auto& element : json::parse(readText(store))) seen.insert(Relink::Record::fromJson(element).from);
  // Each record has its own name, /a0 to /a59 and /b0 to /b59, so a single lost one gives fewer
  // than 120.
  EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(Stores, AWaitForTheLockCanBeCancelled) {
  TempDir dir;
  const std::string store = dir / "others.json";
  StoreLock holder(store);  // another holder that never lets go

  // A stop requested before the call ends it without running the body.
  std::stop_source already;
  already.request_stop();
  bool ran = false;
  EXPECT_THROW(withLock(
                   store, [&] { ran = true; }, already.get_token()),
               Cancelled);

  // Here the stop comes about 150 ms into the wait, so the wait itself has to notice it.
  std::stop_source later;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    later.request_stop();
  });
  EXPECT_THROW(withLock(
                   store, [&] { ran = true; }, later.get_token()),
               Cancelled);
  canceller.join();
  EXPECT_FALSE(ran);
}

TEST(Stores, AWaitEndsWhenTheHolderLetsGo) {
  TempDir dir;
  const std::string store = dir / "others.json";
  // Held by pointer so that the other thread can end the lock while this one waits.
  auto holder = std::make_unique<StoreLock>(store);
  std::stop_source source;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    holder.reset();
  });
  // No stop is ever requested on this source, so only the release can end the wait.
  EXPECT_EQ(withLock(
                store, [] { return 7; }, source.get_token()),
            7);
  release.join();
}

}  // namespace
}  // namespace vantrel
