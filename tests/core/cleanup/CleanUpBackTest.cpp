/*
 * Checks that CleanUp::back returns put-away files to the paths they came from, and that an entry
 * it cannot return keeps its place in the log and gets a reason. Helpers put a file where an
 * archive or the trash would hold it and log an entry with both paths and the checksum. A test
 * hands such entries and a log to back, then compares the result it returns, the files on disk and
 * the list read again from the log. A last test asks CleanUp::inTrash about bare paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/cleanup/CleanUp.h"
#include "core/files/SafeMoves.h"
#include "core/platform/Dataless.h"
#include "core/platform/Trash.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;
using testing::TempDir;
namespace fs = std::filesystem;

// Uses lstat so that a symbolic link counts as an item even when its target is missing; stat would
// report a dangling link as absent.
bool itemExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Put-away files in an archive folder and in the home trash of a scratch data folder,
// each with its entry in cleaned.json.
class CleanUpBack : public ::testing::Test {
 public:
  // Marks are not held in the fixture, so they would outlast it and reach the next test.
  void TearDown() override { Dataless::clearMarks(); }

  // The original at Job/<name> put away to Job/_Archive/<name>.
  CleanUp::Away archived(const std::string& name, const std::string& contents = "project") {
    // Only names the path. Nothing is created there, so the place is free for the file to come
    // back to.
    const std::string from = dir / ("Job/" + name);
    const std::string to = dir.write("Job/_Archive/" + name, contents);
    return logged({.from = from, .to = to, .sum = fileSum(to)});
  }

  // The original at Job/<name> put in the Trash.
  CleanUp::Away trashed(const std::string& name, const std::string& contents = "project") {
    const std::string from = dir.write("Job/" + name, contents);
    // Summed before the put, because the file has left `from` afterwards. Braced initializers run
    // in order, so a sum taken inside the braces below would come too late.
    const std::string sum = fileSum(from);
    return logged({.from = from, .to = Trash::put(from).path, .sum = sum});
  }

  CleanUp::Away logged(const CleanUp::Away& entry) {
    CleanUp::Away::add({entry}, log);
    return entry;
  }

  // Declared first because the two members below build their values from it; being destroyed last,
  // it also outlives the environment override.
  TempDir dir;
  testing::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  std::string log = dir / "data/Vantrel/cleaned.json";
};

TEST_F(CleanUpBack, PutsBackFromTheArchiveAndFromTheTrash) {
  const auto kept = archived("Kept.prproj", "kept");  // stays in the archive: its folder is not emptied
  const auto edit = archived("Edit.prproj", "edit");
  const auto poster = trashed("Poster.psd", "poster");
  // Looked up while the poster is still in the trash, as its path there is what leads to the
  // information file.
  const auto info = Trash::locate(poster.to)->info;
  ASSERT_TRUE(itemExists(info));

  const auto done = CleanUp::back({edit, poster}, log);
  EXPECT_EQ(done.away, (std::vector<CleanUp::Away>{edit, poster}));
  EXPECT_TRUE(done.failed.empty());
  EXPECT_FALSE(done.refused);
  EXPECT_EQ(readText(edit.from), "edit");
  EXPECT_EQ(readText(poster.from), "poster");
  EXPECT_EQ(CleanUp::Away::all(log), std::vector<CleanUp::Away>{kept});
  EXPECT_FALSE(itemExists(info));                     // the trash no longer shows it
  EXPECT_TRUE(itemExists(dir / "data/Trash/files"));  // nothing of a trash is removed
  EXPECT_TRUE(itemExists(kept.to));

  // The last file of an archive folder: the folder goes with it.
  EXPECT_EQ(CleanUp::back({kept}, log).away.size(), 1u);
  EXPECT_FALSE(itemExists(dir / "Job/_Archive"));
  EXPECT_TRUE(CleanUp::Away::all(log).empty());
}

TEST_F(CleanUpBack, EachEntryStaysWhenPuttingItBackIsNotSafe) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and get the fixture as an argument, so a case touches the disk
    // only when the loop reaches it.
    std::function<CleanUp::Away(CleanUpBack&)> make;
    std::string message;
    std::string left;  // what stays at `from` ("" for nothing)
  };
  const Case cases[] = {
      {"its folder was renamed",
       [](CleanUpBack& t) {
         auto entry = t.archived("a.prproj");
         fs::rename(t.dir / "Job", t.dir / "Job 2");
         // The entry follows the archived file to its new place, so the file itself can be found;
         // what is missing is the Job folder that `from` names.
         entry.to = t.dir / "Job 2/_Archive/a.prproj";
         t.logged(entry);
         return entry;
       },
       "Its folder was renamed or moved, so it stays in the archive.", ""},
      {"its name is taken again",
       [](CleanUpBack& t) {
         auto entry = t.archived("b.prproj");
         t.dir.write("Job/b.prproj", "new work");
         return entry;
       },
       "There's already a file with its name there.", "new work"},
      {"its name is a dangling link",
       [](CleanUpBack& t) {
         auto entry = t.archived("c.prproj");
         // Opening this path fails as if nothing were there, yet the name is taken, so a check
         // that follows links would miss it.
         EXPECT_EQ(::symlink("/nowhere", entry.from.c_str()), 0);
         return entry;
       },
       "There's already a file with its name there.", ""},
      {"gone from the archive",
       [](CleanUpBack& t) {
         auto entry = t.archived("d.prproj");
         fs::remove(entry.to);
         return entry;
       },
       "It isn't in the archive any more.", ""},
      {"gone from the Trash",
       [](CleanUpBack& t) {
         auto entry = t.trashed("e.prproj");
         fs::remove(entry.to);
         return entry;
       },
       "It can't be reached in the Trash. Restore it from the Trash in the file manager.", ""},
      {"online only in the archive",
       [](CleanUpBack& t) {
         auto entry = t.archived("f.prproj");
         EXPECT_TRUE(Dataless::mark(entry.to));
         return entry;
       },
       "It's online only now. Download it in the file manager first.", ""},
      {"edited in the archive",
       [](CleanUpBack& t) {
         auto entry = t.archived("g.prproj");
         // Replaces "project" with "edited", so the file no longer matches the sum logged for it.
         t.dir.write("Job/_Archive/g.prproj", "edited");
         return entry;
       },
       "The file in the archive isn't the one that was put away. It stayed there.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = c.make(*this);
    // Taken after make and compared whole, since entries of earlier cases stay in the log, which
    // lies outside the folders removed below.
    const auto before = CleanUp::Away::all(log);
    const auto done = CleanUp::back({entry}, log);
    EXPECT_TRUE(done.away.empty());
    EXPECT_EQ(done.failed, (std::map<std::string, std::string>{{entry.from, c.message}}));
    EXPECT_EQ(CleanUp::Away::all(log), before);
    if (c.left.empty()) {
      // fs::exists follows links, so this also holds for the dangling link case, where the link
      // itself may still be there.
      EXPECT_FALSE(fs::exists(entry.from));
    } else {
      EXPECT_EQ(readText(entry.from), c.left);  // nothing overwritten
    }
    // Reads back the a, b, c and f cases. The d and e files were deleted, and g holds "edited" by
    // design.
    if (fs::exists(entry.to) && c.message.find("isn't the one") == std::string::npos) {
      EXPECT_EQ(readText(entry.to), "project");
    }
    fs::remove_all(dir / "Job");
    fs::remove_all(dir / "Job 2");
    // TearDown runs once after the whole table, so the mark set in the f case is cleared here.
    Dataless::clearMarks();
  }
}

TEST_F(CleanUpBack, EntriesSucceedOrFailEachByThemselves) {
  const auto gone = archived("Gone.prproj");
  const auto fine = archived("Fine.prproj", "fine");
  // The failing entry comes first in the list, which shows that a failure does not end the run for
  // those after it.
  fs::remove(gone.to);
  const auto done = CleanUp::back({gone, fine}, log);
  EXPECT_EQ(done.away, std::vector<CleanUp::Away>{fine});
  EXPECT_EQ(done.failed.size(), 1u);
  EXPECT_EQ(CleanUp::Away::all(log), std::vector<CleanUp::Away>{gone});

  // cleaned.json cannot be changed: the file stays in the archive, as its line says,
  // since a move that cannot be marked in the log could not be settled after a stop.
  const auto last = archived("Last.prproj", "last");
  testing::TempDir other;
  const std::string broken = other.write("cleaned.json", "not a list");
  const auto stuck = CleanUp::back({last}, broken);
  EXPECT_TRUE(stuck.away.empty());
  EXPECT_EQ(stuck.failed.at(last.from), "Vantrel's own list can't be read: " + broken + ".");
  EXPECT_FALSE(itemExists(last.from));
  EXPECT_EQ(readText(last.to), "last");
  // A list that cannot be read is left as it was, not replaced by a new one.
  EXPECT_EQ(readText(broken), "not a list");
}

TEST_F(CleanUpBack, ACancelledTaskFailsTheSumsOfTheEntries) {
  const auto entry = archived("Edit.prproj");
  std::stop_source stop;
  // Stopped before the call, so the token is already cancelled when back starts and the outcome
  // does not depend on timing.
  stop.request_stop();
  const auto done = CleanUp::back({entry}, log, stop.get_token());
  EXPECT_TRUE(done.away.empty());
  EXPECT_EQ(done.failed.count(entry.from), 1u);
  EXPECT_TRUE(itemExists(entry.to));
}

TEST(CleanUpInTrash, KnowsTrashesByTheirLayout) {
  TempDir dir;
  testing::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  // None of these files is created, so the answer has to come from the path. This one counts
  // through XDG_DATA_HOME, set above; the next three lie outside the scratch folder.
  EXPECT_TRUE(CleanUp::inTrash(dir / "data/Trash/files/a.psd"));
  EXPECT_TRUE(CleanUp::inTrash("/media/ann/Disk/.Trash-1000/files/a.psd"));
  EXPECT_TRUE(CleanUp::inTrash("/media/ann/Disk/.Trash/1000/files/a.psd"));
  EXPECT_TRUE(CleanUp::inTrash("/Users/ann/.Trash/a.psd"));
  EXPECT_FALSE(CleanUp::inTrash(dir / "Job/_Archive/a.psd"));
}

}  // namespace
}  // namespace vantrel
