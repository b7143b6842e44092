/*
 * Checks how items go into the trash: which trash folder is chosen, which name the item gets
 * there, what its information file says, and what is left after a failure. An item is first
 * reserved, which writes info/<name>.trashinfo, and then moved to files/<name>; put does both,
 * while reserve, moveInto and release are also tested one by one. HomeTrash points XDG_DATA_HOME
 * at a scratch folder, and DriveTrash makes a folder in /dev/shm play the top of another volume.
 * The remaining tests check path encoding and how a trash is recognised from a path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/Trash.h"
#include "tests/support/Child.h"
#include "tests/support/Environment.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::namesIn;
using testing::readText;
using testing::TempDir;

// The trash folders on a drive carry the numeric user id in their names.
const std::string kUid = std::to_string(::getuid());

// lstat looks at the entry itself, so a symbolic link counts as present even when its target is
// gone.
bool pathExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// "[Trash Info]", the Path= line as given, and a local date of this minute or the last.
void expectInfo(const std::string& info, const std::string& path) {
  // The match points into this string, so it needs a name that lives as long as the match does.
  const std::string text = readText(info);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(.*)\n"))) << text;
  EXPECT_EQ(match[1].str(), path);
  std::tm parsed{};
  ASSERT_NE(::strptime(match[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr) << match[2].str();
  // The text does not say whether daylight saving applies. With -1 mktime works it out; the zero
  // left by the initialiser would shift summer dates by an hour.
  parsed.tm_isdst = -1;
  EXPECT_LE(std::abs(std::difftime(std::time(nullptr), std::mktime(&parsed))), 120.0) << match[2].str();
}

// The home trash in a scratch data folder, on the same file system as the scratch files.
class HomeTrash : public ::testing::Test {
 public:
  // The order of these members matters: the two below are built from dir, and are destroyed before
  // it.
  TempDir dir;
  testing::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  std::string trash = dir / "data/Trash";
};

TEST_F(HomeTrash, MovesTheItemAfterWritingItsInformation) {
  const auto file = dir.write("Shoot/Edit.prproj", "old");
  const auto item = Trash::put(file);
  EXPECT_EQ(item.path, trash + "/files/Edit.prproj");
  EXPECT_EQ(item.info, trash + "/info/Edit.prproj.trashinfo");
  EXPECT_FALSE(pathExists(file));
  EXPECT_EQ(readText(item.path), "old");
  expectInfo(item.info, file);  // absolute in the home trash
  struct stat status {};
  ASSERT_EQ(::stat(trash.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // locate has to rebuild the same pair of paths from the item's path alone.
  EXPECT_EQ(Trash::locate(item.path), item);
}

TEST_F(HomeTrash, ANameTakenInTheTrashGetsTheNextFreeOne) {
  const auto first = Trash::put(dir.write("A/Edit.prproj", "a"));
  // A file left in files/ without its information file takes its name too.
  dir.write("data/Trash/files/Edit 2.prproj", "stray");
  // "Edit" is taken by the first item and "Edit 2" by the stray file, so this one becomes "Edit
  // 3". The number goes before the extension, or at the end when there is none, as in "Notes 2".
  const auto second = Trash::put(dir.write("B/Edit.prproj", "b"));
  const auto third = Trash::put(dir.write("C/Notes", "c"));
  const auto fourth = Trash::put(dir.write("D/Notes", "d"));
  EXPECT_EQ(first.path, trash + "/files/Edit.prproj");
  EXPECT_EQ(second.path, trash + "/files/Edit 3.prproj");
  EXPECT_EQ(second.info, trash + "/info/Edit 3.prproj.trashinfo");
  EXPECT_EQ(fourth.path, trash + "/files/Notes 2");
  EXPECT_EQ(readText(second.path), "b");
  EXPECT_EQ(readText(third.path), "c");
  expectInfo(second.info, dir / "B/Edit.prproj");
  // The stray "Edit 2.prproj" never gets an information file. "Edit 3" sorts before "Edit."
  // because a space is a lower byte than a dot.
  EXPECT_EQ(namesIn(trash + "/info"), (std::vector<std::string>{"Edit 3.prproj.trashinfo", "Edit.prproj.trashinfo",
                                                                "Notes 2.trashinfo", "Notes.trashinfo"}));
}

TEST_F(HomeTrash, ASymbolicLinkGoesItselfNotWhatItPointsAt) {
  const auto target = dir.write("Shoot/Edit.prproj", "old");
  const auto link = dir / "Shoot/Link.prproj";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const auto item = Trash::put(link);
  EXPECT_EQ(readText(target), "old");
  struct stat status {};
  // stat would follow the link and report the regular file behind it, hence lstat.
  ASSERT_EQ(::lstat(item.path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(HomeTrash, AFailedMoveLeavesNoInformationBehind) {
  try {
    Trash::put(dir / "Shoot/none.prproj");
    // Reached only when put returns without throwing, which would otherwise pass unnoticed.
    ADD_FAILURE() << "trashed nothing";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  // An item that cannot leave its folder (an immutable folder; only root may make one).
  const auto file = dir.write("Locked/Edit.prproj", "old");
  // A skip leaves the test here, after the missing-file half has already been checked.
  if (!testing::setLock(dir / "Locked", testing::Lock::immutable)) GTEST_SKIP() << "folders cannot be locked here";
  EXPECT_THROW(Trash::put(file), FileError);
  // EXPECT_THROW lets the test go on after a failure, so the lock is lifted either way and the
  // scratch folder can be deleted.
  testing::setLock(dir / "Locked", testing::Lock::none);
  EXPECT_EQ(readText(file), "old");
  // Covers both failed moves above: the name reserved for each must have been given back.
  EXPECT_TRUE(namesIn(trash + "/info").empty());
  EXPECT_TRUE(namesIn(trash + "/files").empty());
}

TEST_F(HomeTrash, AReservationIsTheInformationFileAloneUntilTheMove) {
  const auto file = dir.write("Shoot/Edit.prproj", "old");
  const auto item = Trash::reserve(file);
  EXPECT_EQ(readText(file), "old");
  EXPECT_FALSE(pathExists(item.path));
  expectInfo(item.info, file);
  Trash::release(item);
  EXPECT_FALSE(pathExists(item.info));

  // Another program takes the reserved name before the move: nothing is replaced.
  const auto again = Trash::reserve(file);
  dir.write("data/Trash/files/Edit.prproj", "theirs");
  try {
    // moveInto must fail on a taken name instead of renaming over it, as a plain rename would do.
    Trash::moveInto(file, again);
    ADD_FAILURE() << "moved over their file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), EEXIST);
  }
  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(readText(again.path), "theirs");
  // Nobody called release for this reservation, so the failed move has to remove its information
  // file itself.
  EXPECT_TRUE(namesIn(trash + "/info").empty());

  // Released after the item left the trash again, its information goes too; while the
  // item is there, it stays.
  const auto gone = Trash::put(file);
  // With the item still in files/, release must do nothing; otherwise the trash would hold an item
  // whose origin is lost.
  Trash::release(gone);
  EXPECT_TRUE(pathExists(gone.info));
  ASSERT_EQ(::rename(gone.path.c_str(), file.c_str()), 0);
  Trash::release(gone);
  EXPECT_FALSE(pathExists(gone.info));
}

TEST(TrashPath, IsPercentEncodedByteByByte) {
  struct Case {
    std::string path;
    std::string encoded;
  };
  // Letters, digits, slashes and a few marks stay as they are, and other bytes become % with two
  // upper-case digits. é is two bytes in UTF-8, hence %C3%A9. A newline must be encoded because
  // the information file is read line by line.
  const Case cases[] = {
      {"/home/ann/Shoot/Edit.prproj", "/home/ann/Shoot/Edit.prproj"},
      {"/a b/c%d#e?f+g", "/a%20b/c%25d%23e%3Ff%2Bg"},
      {"Café/1:2;3=4&5", "Caf%C3%A9/1%3A2%3B3%3D4%265"},
      {"~me/(x)_y-z.!*'", "~me/(x)_y-z.!*'"},
      {"new\nline", "new%0Aline"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(Trash::encodePath(path), encoded) << path;
}

// The caller learns each name before its information file exists; what it throws leaves
// nothing in the trash.
TEST_F(HomeTrash, AReservationNamesItsPlaceBeforeWritingAnything) {
  const auto file = dir.write("Shoot/Edit.prproj", "old");
  // An information file without an item still takes the name, so the reservation moves on to "Edit
  // 2".
  dir.write("data/Trash/info/Edit.prproj.trashinfo", "someone else's");
  std::vector<std::string> claimed;
  const auto item = Trash::reserve(file, [&](const Trash::Item& next) {
    EXPECT_FALSE(pathExists(next.info));
    claimed.push_back(next.path);
  });
  // One entry: the name already taken is passed over without being announced to the callback.
  EXPECT_EQ(claimed, std::vector<std::string>{trash + "/files/Edit 2.prproj"});
  EXPECT_EQ(item.path, claimed.back());
  expectInfo(item.info, file);
  Trash::release(item);

  // The callback's own exception must come through with its type unchanged, and the other
  // program's information file must survive the cleanup.
  EXPECT_THROW(Trash::reserve(file, [](const Trash::Item&) { throw std::runtime_error("not logged"); }),
               std::runtime_error);
  EXPECT_EQ(namesIn(trash + "/info"), std::vector<std::string>{"Edit.prproj.trashinfo"});
  EXPECT_TRUE(namesIn(trash + "/files").empty());
}

// A name whose information file's name would not fit 255 bytes is cut short in the
// trash, whole characters and its extension kept; "Path=" keeps the whole original.
TEST_F(HomeTrash, LongNamesTakeAShorterFreeName) {
  std::string accents;
  // 124 characters of two bytes each make 248 bytes.
  for (int at = 0; at < 124; ++at) accents += "\u00E9";
  struct Case {
    const char* name;
    std::string file;
    std::string trashed;
  };
  // ".trashinfo" takes 10 of the 255 bytes, which leaves 245 for the trashed name. With ".prproj"
  // (7 bytes) the stem may have 238. With ".psd" there is room for 241, but that would split an é,
  // so 240 are kept. The 251-byte extension cannot be kept whole, so that name is simply cut at
  // 245.
  const Case cases[] = {
      {"fits as it is", std::string(235, 'a') + ".prproj", std::string(235, 'a') + ".prproj"},
      {"one byte too long", std::string(239, 'b') + ".prproj", std::string(238, 'b') + ".prproj"},
      {"the longest name", std::string(248, 'c') + ".prproj", std::string(238, 'c') + ".prproj"},
      {"cut between whole characters", accents + ".psd", accents.substr(0, 240) + ".psd"},
      {"an extension too long to keep", "d." + std::string(250, 'x'), "d." + std::string(243, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write("Shoot/" + c.file, "old");
    const auto item = Trash::put(file);
    EXPECT_EQ(item.path, trash + "/files/" + c.trashed);
    EXPECT_EQ(item.info, trash + "/info/" + c.trashed + ".trashinfo");
    EXPECT_EQ(readText(item.path), "old");
    // The accented case needs encoding here, since the file stores the path in its percent form.
    expectInfo(item.info, Trash::encodePath(file));
    EXPECT_EQ(Trash::locate(item.path), item);
    std::filesystem::remove(item.path);
    std::filesystem::remove(item.info);
  }

  // Two long names that are cut to one take numbers, and the number fits too.
  const auto first = Trash::put(dir.write("Shoot/" + std::string(250, 'f') + "1.aep", "1"));
  const auto second = Trash::put(dir.write("Shoot/" + std::string(250, 'f') + "2.aep", "2"));
  // 241 + 4 bytes fill the 245 exactly. The second name gives up two more letters to make room for
  // " 2", 239 + 2 + 4.
  EXPECT_EQ(first.path, trash + "/files/" + std::string(241, 'f') + ".aep");
  EXPECT_EQ(second.path, trash + "/files/" + std::string(239, 'f') + " 2.aep");
  EXPECT_EQ(readText(second.path), "2");
}

// A drive other than the home trash's (memory), played in a folder of its own.
class DriveTrash : public ::testing::Test {
 public:
  void SetUp() override {
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(home.path().c_str(), &here), 0);
    ASSERT_EQ(::stat(drive.path().c_str(), &there), 0);
    // On a single volume the two folders could not show the difference between the home trash and
    // a drive's. Skipping in SetUp keeps the test body from running.
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume here";
    onDrive.trashTop = drive.path();
    inDrive.emplace(onDrive);
  }
  // TearDown also runs after a skip, when the optional is still empty; reset then does nothing.
  void TearDown() override { inDrive.reset(); }

  Env onDrive;
  std::optional<Env::Use> inDrive;

  // The mode is set with chmod because the umask does not trim it. The default has the sticky bit;
  // the 0777 case leaves it out.
  std::string sticky(mode_t mode = 01777) {
    const auto shared = drive.folder(".Trash");
    EXPECT_EQ(::chmod(shared.c_str(), mode), 0);
    return shared;
  }

  // Built in this order on purpose: home is made before TMPDIR changes, and drive after it, so
  // that drive lands in /dev/shm.
  TempDir home;
  testing::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
  testing::ScopedEnv tmp{"TMPDIR", "/dev/shm"};
  TempDir drive;
};

TEST_F(DriveTrash, TakesTheSharedStickyTrashElseTheUsersOwn) {
  struct Case {
    const char* name;
    std::function<void(DriveTrash&)> prepare;
    std::string trash;  // relative to the drive
  };
  // The shared .Trash counts when it is a real folder with the sticky bit and the user's folder
  // inside is no link. In the other cases the user's own .Trash-<uid> is used instead.
  const Case cases[] = {
      {"no .Trash", [](DriveTrash&) {}, ".Trash-" + kUid},
      {"sticky .Trash", [](DriveTrash& t) { t.sticky(); }, ".Trash/" + kUid},
      {"sticky .Trash with the user's folder",
       [](DriveTrash& t) {
         t.drive.folder(".Trash/" + kUid);
         t.sticky();
       },
       ".Trash/" + kUid},
      {".Trash not sticky", [](DriveTrash& t) { t.sticky(0777); }, ".Trash-" + kUid},
      {".Trash a symbolic link to a sticky folder",
       [](DriveTrash& t) {
         const auto real = t.drive.folder("real");
         ::chmod(real.c_str(), 01777);
         ASSERT_EQ(::symlink(real.c_str(), (t.drive / ".Trash").c_str()), 0);
       },
       ".Trash-" + kUid},
      {"the user's folder in .Trash a symbolic link",
       [](DriveTrash& t) {
         t.sticky();
         ASSERT_EQ(::symlink(t.drive.folder("elsewhere").c_str(), (t.drive / (".Trash/" + kUid)).c_str()), 0);
       },
       ".Trash-" + kUid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one drive, so each starts by clearing what the last one left. Removing a
    // linked .Trash does not touch its target, so "real" and "elsewhere" are removed separately.
    std::filesystem::remove_all(drive / ".Trash");
    std::filesystem::remove_all(drive / ".Trash-" + kUid);
    std::filesystem::remove_all(drive / "real");
    std::filesystem::remove_all(drive / "elsewhere");
    c.prepare(*this);
    const auto file = drive.write("Jobs/Shoot/Edit.prproj", "old");
    const auto item = Trash::put(file);
    EXPECT_EQ(item.path, drive / c.trash + "/files/Edit.prproj");
    EXPECT_EQ(readText(item.path), "old");
    EXPECT_FALSE(pathExists(file));
    expectInfo(item.info, "Jobs/Shoot/Edit.prproj");  // relative to the drive, which may be mounted elsewhere
    EXPECT_EQ(Trash::locate(item.path), item);
    EXPECT_TRUE(Trash::holds(item.path));
    // The item must not have landed in the home trash, which is on the other volume.
    EXPECT_FALSE(pathExists(home / "data/Trash/files/Edit.prproj"));
  }
}

TEST_F(DriveTrash, WithoutATrashItMayUseTheItemStays) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& drive)> prepare;
  };
  const std::string elsewhere = home.folder("elsewhere");
  const Case cases[] = {
      {"its own trash is a symbolic link",
       [&](const TempDir& at) { ASSERT_EQ(::symlink(elsewhere.c_str(), (at / ".Trash-" + kUid).c_str()), 0); }},
      {"its own trash is a file", [](const TempDir& at) { at.write(".Trash-" + kUid, "x"); }},
      {"its own trash belongs to someone else",
       [](const TempDir& at) {
         const auto theirs = at.folder(".Trash-" + kUid);
         // Only root can give a folder away, and root is not stopped by mode bits, so each kind of
         // user gets the obstacle that works for it.
         if (::getuid() == 0) {
           ASSERT_EQ(::chown(theirs.c_str(), testing::kNobody, testing::kNobody), 0);
         } else {
           ASSERT_EQ(::chmod(theirs.c_str(), 0500), 0);  // cannot be given away: one we may not write
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, with its own Env placed over the one from SetUp until the end
    // of the round.
    TempDir at;
    Env onThisDrive;
    onThisDrive.trashTop = at.path();
    const Env::Use in(onThisDrive);
    c.prepare(at);
    const auto file = at.write("Shoot/Edit.prproj", "old");
    try {
      Trash::put(file);
      ADD_FAILURE() << "trashed";
    } catch (const FileError& error) {
      EXPECT_STREQ(error.what(), "Its drive has no Trash that Vantrel can use. It stayed where it was.");
    }
    EXPECT_EQ(readText(file), "old");
    // Nothing may have been written through the symbolic link, not even an information file.
    EXPECT_TRUE(namesIn(elsewhere).empty());
    EXPECT_FALSE(pathExists(home / "data/Trash/files/Edit.prproj"));  // never copied home
  }
}

TEST(TrashLocate, KnowsEachLayoutByItsPath) {
  TempDir dir;
  testing::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  const std::string home = dir / "data/Trash";
  // Another data folder's home trash is known by its two halves.
  dir.folder("old/Trash/files");
  dir.folder("old/Trash/info");
  dir.folder("plain/Trash/files");
  struct Case {
    std::string path;
    std::optional<std::string> info;
    bool held;
  };
  // The /media and /mnt paths are judged by their text: a numeric user id is required, so
  // .Trash-1000 counts and .Trash-ann does not. Something inside a trashed folder, or the trash
  // folder itself, is held but has no information file of its own.
  const Case cases[] = {
      {home + "/files/a.psd", home + "/info/a.psd.trashinfo", true},
      {"/media/ann/Disk/.Trash-1000/files/a b.psd", "/media/ann/Disk/.Trash-1000/info/a b.psd.trashinfo", true},
      {"/mnt/x/.Trash/1000/files/a.psd", "/mnt/x/.Trash/1000/info/a.psd.trashinfo", true},
      {dir / "old/Trash/files/a.psd", dir / "old/Trash/info/a.psd.trashinfo", true},
      {"/mnt/x/.Trash-1000/files/Folder/a.psd", std::nullopt, true},  // inside a trashed folder
      {"/mnt/x/.Trash-1000/info/a.psd.trashinfo", std::nullopt, true},
      {"/mnt/x/.Trash-1000", std::nullopt, true},
      {home, std::nullopt, true},
      {dir / "plain/Trash/files/a.psd", std::nullopt, false},  // no info half: an ordinary folder
      {"/mnt/x/.Trash-ann/files/a.psd", std::nullopt, false},
      {"/mnt/x/.Trash/files/a.psd", std::nullopt, false},
      {"/mnt/x/Trash/1000/files/a.psd", std::nullopt, false},
      {"/mnt/x/_Archive/a.psd", std::nullopt, false},
      {"/", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto item = Trash::locate(c.path);
    // An absent item and an expected nullopt compare equal, so one column covers both outcomes.
    EXPECT_EQ(item ? std::optional(item->info) : std::nullopt, c.info) << c.path;
    EXPECT_EQ(Trash::holds(c.path), c.held) << c.path;
  }
}

}  // namespace
}  // namespace vantrel
