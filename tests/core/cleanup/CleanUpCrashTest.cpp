// Putting away and putting back stopped by a kill at each moment of the move: what the
// user finds afterwards, and what the next Clean Up and the next put back make of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "core/cleanup/CleanUp.h"
#include "core/files/SafeMoves.h"
#include "core/platform/PathParts.h"
#include "tests/support/Child.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"

namespace vantrel {
namespace {

using MoveAt = CleanUp::MoveStep;
using testing::readAll;
using testing::TempDir;

bool itemAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string folderPart(const std::string& path) { return PathParts::of(path).folder; }
std::string namePart(const std::string& path) { return PathParts::of(path).name; }

// The names a user sees in a folder: hidden temporaries of a stopped copy are swept
// elsewhere.
std::set<std::string> shownNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (!name.starts_with(".")) names.insert(name);
  }
  return names;
}

// Every file below `folder` that a user sees, as paths.
std::set<std::string> shownFilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::error_code error;
  for (auto at = std::filesystem::recursive_directory_iterator(folder, error);
       at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
    if (error) break;
    const std::string name = at->path().filename().string();
    if (name.starts_with(".")) continue;
    if (at->is_regular_file()) files.insert(at->path().string());
  }
  return files;
}

enum class Where { otherDrive, beside, trash };

const char* whereName(Where where) {
  switch (where) {
    case Where::otherDrive:
      return "a folder on another drive";
    case Where::beside:
      return "an archive folder beside it";
    case Where::trash:
      return "the Trash";
  }
  return "";
}

// A checked folder Job with one Photoshop document that has a relinked copy, the stores
// in a scratch data folder (where the home trash lies too), and a folder on another drive
// (memory) that may be chosen for the archive.
class CleanUpCrash : public testing::RelinkJob {
 public:
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/c.png");
    Others::change(othersFile, [this](Others& index) { index.add(disk.path()); });
    testing::psd::Document document;
    document.blocks = {
        testing::psd::Block{"lnk2", testing::psd::linkedFile({.fullPath = "/Old/c.png", .name = "c.png"})}};
    original = disk.file("Job/Design/P13.psd", asText(testing::psd::build(document).bytes));
    bytes = readAll(original);
    auto made = plan().run().made;
    ASSERT_FALSE(made.empty());
    for (auto& record : made) record.toSum = std::string(64, '0');  // opened and saved since
    Relink::Record::add(made, recordsFile);
    shown = shownNames(folderPart(original));
  }
  void TearDown() override {
    CleanUp::setMoveHookForTesting(nullptr);
    RelinkJob::TearDown();
  }

  // Whether the drive of `other` differs from Job's; the cases that need it skip otherwise.
  bool twoDrives() const {
    struct stat here {};
    struct stat there {};
    return ::stat(disk.path().c_str(), &here) == 0 && ::stat(other.path().c_str(), &there) == 0 &&
           here.st_dev != there.st_dev;
  }

  CleanUp::Options optionsFor(Where where) const {
    switch (where) {
      case Where::otherDrive:
        return {.place = CleanUp::Place::folder(other.path())};
      case Where::beside:
        return {.place = CleanUp::Place::beside()};
      case Where::trash:
        return {.place = CleanUp::Place::trash()};
    }
    return {};
  }

  CleanUp planned(Where where) const {
    Others index = Others::from(othersFile);
    index.search();
    index = index.merge(othersFile);
    return CleanUp(CleanUp::look(root, Relink::Record::all(recordsFile), CleanUp::Away::all(log), index),
                   optionsFor(where));
  }

  CleanUp::Done putAway(Where where) {
    return planned(where).run(recordsFile, log, othersFile, [](std::int64_t, std::int64_t, const std::string&) {});
  }

  // Runs `body` in a child process killed the first time the move reaches `at`; true
  // when it was killed there.
  static bool killedAt(MoveAt at, const std::function<void()>& body) {
    const int status = testing::runInChild([&] {
      CleanUp::setMoveHookForTesting([at](MoveAt step, const std::string&) {
        if (step == at) std::raise(SIGKILL);
      });
      body();
      return 0;
    });
    return status == -1;
  }

  // What the user sees once the next Clean Up settled the log: the original, byte for
  // byte, either at its own path with no entry, or at the `to` of its one entry; no
  // other name for it beside its place or in the archive; no trash information file
  // without its file.
  void expectFindable() {
    const auto entries = CleanUp::Away::all(log);
    std::set<std::string> expected = shown;
    if (itemAt(original)) {
      EXPECT_EQ(readAll(original), bytes);
      EXPECT_TRUE(entries.empty()) << entries.front().to;
    } else {
      expected.erase(namePart(original));
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].from, original);
      EXPECT_EQ(readAll(entries[0].to), bytes);
      EXPECT_FALSE(entries[0].moving);
      EXPECT_FALSE(entries[0].aside);
      if (entries[0].to.starts_with(folderPart(original) + "/_Archive/")) expected.insert("_Archive");
    }
    EXPECT_EQ(shownNames(folderPart(original)), expected);
    std::set<std::string> archived;
    for (const auto& entry : entries) archived.insert(entry.to);
    std::set<std::string> there = shownFilesBelow(other.path());
    for (const auto& file : shownFilesBelow(folderPart(original) + "/_Archive")) there.insert(file);
    for (const auto& file : shownFilesBelow(data / "Trash/files")) there.insert(file);
    EXPECT_EQ(there, archived);
    for (const auto& info : shownNames(data / "Trash/info")) {
      EXPECT_TRUE(itemAt(data / ("Trash/files/" + info.substr(0, info.size() - 10)))) << info;
    }
  }

  // Put back works for whatever the log holds, and the original is home.
  void expectPutBack() {
    const auto entries = CleanUp::Away::all(log);
    const auto back = CleanUp::back(entries, log);
    EXPECT_TRUE(back.failed.empty()) << back.failed.begin()->second;
    EXPECT_EQ(back.away.size(), entries.size());
    EXPECT_EQ(readAll(original), bytes);
    EXPECT_TRUE(CleanUp::Away::all(log).empty());
    EXPECT_EQ(shownNames(folderPart(original)), shown);
    EXPECT_TRUE(shownNames(data / "Trash/info").empty());
  }

  TempDir data;
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  std::string recordsFile = data / "Vantrel/relinked.json";
  std::string log = data / "Vantrel/cleaned.json";
  std::string othersFile = data / "Vantrel/others.json";
  testing::ScopedEnv tmp{"TMPDIR", "/dev/shm"};
  TempDir other;
  std::string original;
  Bytes bytes;
  std::set<std::string> shown;  // the names beside the original before anything moved
};

struct KillMoment {
  Where where;
  MoveAt at;
  const char* moment;
};

TEST_F(CleanUpCrash, PuttingAwayKilledAtAnyMoment) {
  const KillMoment moments[] = {
      {Where::otherDrive, MoveAt::logged, "its entry was logged"},
      {Where::otherDrive, MoveAt::copyProved, "the copy was proved"},
      {Where::otherDrive, MoveAt::asideNoted, "the set-aside name was logged"},
      {Where::otherDrive, MoveAt::setAside, "the original was set aside"},
      {Where::otherDrive, MoveAt::beforeUnlink, "the copy took its place"},
      {Where::otherDrive, MoveAt::finished, "the set-aside original was removed"},
      {Where::beside, MoveAt::logged, "its entry was logged"},
      {Where::beside, MoveAt::renamed, "it was renamed"},
      {Where::trash, MoveAt::logged, "its entry was logged"},
      {Where::trash, MoveAt::reserved, "its trash information was written"},
      {Where::trash, MoveAt::renamed, "it went into the trash"},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(std::string(whereName(m.where)) + ", killed once " + m.moment);
    if (m.where == Where::otherDrive && !twoDrives()) continue;
    const CleanUp plan = planned(m.where);
    ASSERT_EQ(plan.ready().size(), 1u);
    ASSERT_TRUE(killedAt(
        m.at, [&] { plan.run(recordsFile, log, othersFile, [](std::int64_t, std::int64_t, const std::string&) {}); }));

    CleanUp::reconcile(log);
    expectFindable();
    expectPutBack();

    // The next run puts it away as though nothing had happened.
    const auto done = putAway(m.where);
    ASSERT_FALSE(done.refused) << *done.refused;
    ASSERT_EQ(done.away.size(), 1u) << done.failed.begin()->second;
    expectFindable();
    expectPutBack();
  }
}

TEST_F(CleanUpCrash, PuttingBackKilledAtAnyMoment) {
  const KillMoment moments[] = {
      {Where::otherDrive, MoveAt::copyProved, "the copy was proved"},
      {Where::otherDrive, MoveAt::asideNoted, "the set-aside name was logged"},
      {Where::otherDrive, MoveAt::setAside, "the archived file was set aside"},
      {Where::otherDrive, MoveAt::beforeUnlink, "the copy took its place"},
      {Where::otherDrive, MoveAt::finished, "the set-aside file was removed"},
      {Where::beside, MoveAt::renamed, "it was renamed"},
      {Where::trash, MoveAt::renamed, "it came out of the trash"},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(std::string(whereName(m.where)) + ", killed once " + m.moment);
    if (m.where == Where::otherDrive && !twoDrives()) continue;
    const auto done = putAway(m.where);
    ASSERT_FALSE(done.refused) << *done.refused;
    ASSERT_EQ(done.away.size(), 1u) << done.failed.begin()->second;
    ASSERT_TRUE(killedAt(m.at, [&] { CleanUp::back(done.away, log); }));

    CleanUp::reconcile(log);
    expectFindable();
    expectPutBack();
  }
}

// The states a stopped run of an earlier version left: an entry for a file that never
// moved, and one whose file went back by hand, are settled by the sum; an entry whose
// file cannot be seen anywhere (an archive drive not plugged in) and one whose original
// was saved since stay as logged.
TEST_F(CleanUpCrash, EntriesOfEarlierRunsAreSettledOnlyWhenTheSumProvesIt) {
  const std::string sum = fileSum(original);
  const std::string elsewhere = disk.file("Job/Notes/N.psd", "saved since");
  const CleanUp::Away never{.from = original, .to = other / "Job/Design/P13.psd", .sum = sum};
  const CleanUp::Away unplugged{.from = job("Design/Gone.psd"), .to = "/media/nowhere/Gone.psd", .sum = sum};
  const CleanUp::Away changed{.from = elsewhere, .to = job("Notes/_Archive/N.psd"), .sum = sum};
  CleanUp::Away::add({never, unplugged, changed}, log);

  EXPECT_EQ(CleanUp::reconcile(log), std::vector<CleanUp::Away>{never});
  EXPECT_EQ(CleanUp::Away::all(log), (std::vector<CleanUp::Away>{unplugged, changed}));
  EXPECT_EQ(readAll(original), bytes);

  // An entry of a move under way in this process is left to it.
  CleanUp::Away::add({never}, log);
  {
    const CleanUp::Moving moving(never.mark);
    EXPECT_TRUE(CleanUp::reconcile(log).empty());
  }
  EXPECT_EQ(CleanUp::reconcile(log), std::vector<CleanUp::Away>{never});
}

}  // namespace
}  // namespace vantrel
