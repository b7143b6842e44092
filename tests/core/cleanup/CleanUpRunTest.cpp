/*
 * Puts original files away with CleanUp::run, beside themselves in _Archive, in a chosen folder or
 * in the trash, then brings them back with CleanUp::back and compares bytes, names and the log. A
 * test first writes projects under Job, calls relink() for the copies and their records, then
 * planned(), then run(), because each step reads what the one before left on disk. The plan, the
 * index of other folders and the log share the scratch paths of the fixture. Other tests disturb
 * the disk, the clock or the free space between planning and moving, and check what stays where it
 * was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <tuple>

#include "core/cleanup/CleanUp.h"
#include "core/files/Paths.h"
#include "core/files/SafeMoves.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Trash.h"
#include "tests/support/Environment.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"

namespace vantrel {
namespace {

using Record = Relink::Record;
using testing::readAll;
using testing::readText;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kZeroSum(64, '0');
constexpr const char* kNothingPutAway = "Nothing was put away.";

std::string nameOf(const std::string& path) { return PathParts::of(path).name; }

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A path that
// cannot be looked up for another reason, such as a closed folder, counts as absent.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A checked folder Job whose originals have relinked copies beside them, relinked.json,
// cleaned.json and others.json in a scratch data folder (where the home trash lies too),
// and an index of other folders that holds the folder around Job.
class PutAway : public testing::RelinkJob {
 public:
  using RelinkJob::disk;
  using RelinkJob::root;

  // The media files carry the names that the old links end in, so /Old/a.mov can be matched to
  // Job/Media/a.mov. The index gets the folder around Job rather than Job itself, which is why a
  // project written to Other/ can keep an original from going.
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/a.mov");
    disk.file("Job/Media/b.mov");
    disk.file("Job/Media/c.png");
    Others::change(othersFile, [this](Others& index) { index.add(disk.path()); });
  }

  // A Photoshop document at Job/<relative> that links a picture on the old drive.
  std::string poster(const std::string& relative) {
    testing::psd::Document document;
    document.blocks = {
        testing::psd::Block{"lnk2", testing::psd::linkedFile({.fullPath = "/Old/c.png", .name = "c.png"})}};
    return disk.file("Job/" + relative, asText(testing::psd::build(document).bytes));
  }

  // A Premiere edit at Job/Edit/Edit.prproj that links two clips and a poster; its
  // relinked copy will link the poster's relinked copy.
  std::string edit(const std::string& posterPath) {
    // The first two links point to the old drive and get relinked. The poster's path is the real
    // one inside Job, and it makes the edit a user of the poster, which decides the order in which
    // the two are put away.
    testing::PremiereBuilder builder;
    builder.clip("/Old/a.mov").clip("/Old/b.mov").clip(posterPath);
    return disk.file("Job/Edit/Edit.prproj", asText(builder.gzip()));
  }

  // Relinks Job beside its originals and keeps the records in relinked.json; with
  // `opened`, as though every copy had been opened and saved since.
  enum class Opened { no, yes };
  void relink(Opened opened = Opened::no) {
    auto made = plan().run().made;
    ASSERT_FALSE(made.empty());
    // Overwriting the recorded sum makes it differ from the sum of the copy on disk, which is what
    // a later save would do. The copy itself is not touched.
    if (opened == Opened::yes)
      for (auto& record : made) record.toSum = kZeroSum;
    Record::add(made, recordsFile);
  }

  // The plan the page would show: after a search of the other folders.
  CleanUp planned(CleanUp::Options options = {}) const {
    // The search has to come before the plan, and merge() puts its result into others.json, where
    // run() and the tests read it. Without the search the plan would rest on an index that was
    // never filled.
    Others index = Others::from(othersFile);
    index.search();
    index = index.merge(othersFile);
    // The plan works through a pointer to the fixture's env, so a clock or a full disk set after
    // planning still reaches the later run.
    options.env = &env;
    return CleanUp(CleanUp::look(root, Record::all(recordsFile), CleanUp::Away::all(log), index), options);
  }

  // Runs the plan; `atItem` is called with each item's name as it begins.
  CleanUp::Done run(const CleanUp& plan, const std::function<void(const std::string& name)>& atItem = {}) {
    // Steps from several runs in one test pile up in `steps`, as nothing clears it. The search
    // step at the start is recorded there but kept from `atItem`, so a callback that damages files
    // acts only once the moves are under way.
    return plan.run(
        recordsFile, log, othersFile,
        [&](std::int64_t done, std::int64_t total, const std::string& name) {
          steps.emplace_back(done, total, name);
          if (atItem && name != "Asking other folders once more") atItem(name);
        },
        stop.get_token());
  }

  // Every original as its bytes, to prove they come back unchanged.
  std::map<std::string, Bytes> contents(const CleanUp& plan) const {
    // Call this before run(), while the originals are still at `from`; afterwards those paths are
    // empty.
    std::map<std::string, Bytes> out;
    for (const auto& item : plan.ready()) out[item.from] = readAll(item.from);
    return out;
  }

  // Besides the bytes, this checks that back() reports the same entries in the same order and
  // takes them out of the log. The message after << is evaluated only when the check fails, so
  // begin() is not read on an empty map.
  void expectBack(const CleanUp::Done& away, const std::map<std::string, Bytes>& before) {
    const auto back = CleanUp::back(away.away, log);
    EXPECT_TRUE(back.failed.empty()) << back.failed.begin()->second;
    EXPECT_EQ(back.away, away.away);
    for (const auto& [from, bytes] : before) EXPECT_EQ(readAll(from), bytes) << from;
    EXPECT_TRUE(CleanUp::Away::all(log).empty());
  }

  // Declared ahead of xdg and the three paths because members are initialised in this order and
  // all four are built from it. Destruction runs the other way, so the folder outlives them.
  TempDir data;
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  std::string recordsFile = data / "Vantrel/relinked.json";
  std::string log = data / "Vantrel/cleaned.json";
  std::string othersFile = data / "Vantrel/others.json";
  std::stop_source stop;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> steps;
};

TEST_F(PutAway, BesideIntoArchiveFoldersAndBack) {
  const auto posterPath = poster("Design/Poster.psd");
  const auto editPath = edit(posterPath);
  relink();
  const CleanUp plan = planned();
  ASSERT_EQ(plan.ready().size(), 2u);
  const auto before = contents(plan);

  const auto done = run(plan);
  ASSERT_FALSE(done.refused) << *done.refused;
  EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
  ASSERT_EQ(done.away.size(), 2u);
  // The edit uses the poster, so it goes first.
  EXPECT_EQ(done.away[0].from, editPath);
  EXPECT_EQ(done.away[0].to, job("Edit/_Archive/Edit.prproj"));
  EXPECT_EQ(done.away[1].from, posterPath);
  EXPECT_EQ(done.away[1].to, job("Design/_Archive/Poster.psd"));
  using Step = std::tuple<std::int64_t, std::int64_t, std::string>;
  // The first number is how many items are finished when the named one begins. With two items it
  // goes 0, then 1, and no closing step with 2 of 2 is reported.
  EXPECT_EQ(steps,
            (std::vector<Step>{{0, 2, "Asking other folders once more"}, {0, 2, "Edit.prproj"}, {1, 2, "Poster.psd"}}));
  for (const auto& entry : done.away) {
    EXPECT_FALSE(exists(entry.from));
    EXPECT_EQ(readAll(entry.to), before.at(entry.from));
    // The logged sum is that of the file at its new place, so the entry can be matched to the file
    // that lies there.
    EXPECT_EQ(entry.sum, fileSum(entry.to));
    ASSERT_TRUE(entry.mark);
  }
  EXPECT_EQ(CleanUp::Away::all(log), done.away);

  expectBack(done, before);
  // The archive folders were made by the run, and back() removes them once their last file has
  // left.
  EXPECT_FALSE(exists(job("Edit/_Archive")));
  EXPECT_FALSE(exists(job("Design/_Archive")));
}

TEST_F(PutAway, IntoAChosenFolderWithFreeNamesAndBack) {
  // Paths that differ only by letter case, or by case and Unicode composition, are one
  // destination.
  poster("Art/P.psd");
  poster("art/P.psd");
  poster("Caf\u00E9/Q.psd");
  poster("cafe\u0301/Q.psd");
  relink();
  TempDir chosen;
  const CleanUp plan = planned({.place = CleanUp::Place::folder(chosen.path())});
  ASSERT_EQ(plan.ready().size(), 4u);
  const auto before = contents(plan);

  const auto done = run(plan);
  ASSERT_FALSE(done.refused) << *done.refused;
  EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
  ASSERT_EQ(done.away.size(), 4u);
  std::set<std::string> keys;
  std::multiset<std::string> names;
  for (const auto& entry : done.away) {
    // Below the chosen folder, the checked folder's name, then the original's place in it.
    const std::string rest = entry.from.substr(root.size() + 1);
    // For Job/Art/P.psd `rest` is Art/P.psd and `folder` is Art, so the file belongs in Job/Art
    // below the chosen folder. The letter case of the original folder is kept even where two
    // folders count as one.
    const std::string folder = PathParts::of(rest).folder;
    EXPECT_EQ(PathParts::of(entry.to).folder, chosen / ("Job/" + folder)) << entry.to;
    EXPECT_EQ(readAll(entry.to), before.at(entry.from));
    // Comparing by nameKey rather than by the plain path shows that the four files would stay
    // apart on a disk that ignores case and composition.
    keys.insert(nameKey(entry.to));
    names.insert(nameOf(entry.to));
  }
  EXPECT_EQ(keys.size(), 4u);
  // The later file of each pair gets a 2 before its extension. Only the names are compared, so the
  // test does not fix which of the two originals keeps the plain one.
  EXPECT_EQ(names, (std::multiset<std::string>{"P 2.psd", "P.psd", "Q 2.psd", "Q.psd"}));

  expectBack(done, before);
}

TEST_F(PutAway, IntoTheTrashAndBack) {
  const auto a = poster("Design/A.psd");
  const auto b = poster("Print/B.psd");
  relink(Opened::yes);
  const CleanUp plan = planned({.place = CleanUp::Place::trash()});
  ASSERT_EQ(plan.ready().size(), 2u);
  const auto before = contents(plan);

  const auto done = run(plan);
  ASSERT_FALSE(done.refused) << *done.refused;
  EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
  ASSERT_EQ(done.away.size(), 2u);
  const std::string trash = data / "Trash";
  EXPECT_EQ(done.away[0].to, trash + "/files/A.psd");
  EXPECT_EQ(done.away[1].to, trash + "/files/B.psd");
  for (const auto& entry : done.away) {
    EXPECT_EQ(readAll(entry.to), before.at(entry.from));
    const auto item = Trash::locate(entry.to);
    ASSERT_TRUE(item);
    // The trash keeps the original path, encoded, in a separate info file. The line breaks around
    // the text make the whole line match, so a longer path that merely begins the same would not
    // pass.
    EXPECT_NE(readText(item->info).find("\nPath=" + Trash::encodePath(entry.from) + "\n"), std::string::npos);
  }
  EXPECT_EQ(CleanUp::Away::all(log), done.away);

  expectBack(done, before);
  // Bringing a file back also removes its info file, while the trash folders themselves stay,
  // unlike the archive folders.
  EXPECT_TRUE(testing::namesIn(trash + "/info").empty());
  EXPECT_TRUE(exists(trash + "/files"));
  EXPECT_TRUE(exists(a) && exists(b));
}

TEST_F(PutAway, AnEntryIsLoggedBeforeItsMoveOrNothingMoves) {
  poster("Design/A.psd");
  relink(Opened::yes);
  // One poster serves both rounds, since a round that moves nothing leaves it ready for the next
  // plan.
  for (const auto& place : {CleanUp::Place::beside(), CleanUp::Place::trash()}) {
    SCOPED_TRACE(place.kind == CleanUp::Place::Kind::trash ? "trash" : "beside");
    const CleanUp plan = planned({.place = place});
    ASSERT_EQ(plan.ready().size(), 1u);
    const std::string from = plan.ready()[0].from;
    // cleaned.json cannot take the entry once the run has begun moving.
    const auto done = run(plan, [&](const std::string&) { writeFile(log, "damaged"); });
    // The damaged list has to go before the next round, because planned() reads it too.
    fs::remove(log);
    ASSERT_FALSE(done.refused) << *done.refused;
    EXPECT_TRUE(done.away.empty());
    // The log was still readable when the run checked it at the start, so this is a failure of one
    // item and not a refusal. That is why the sentence lacks "Nothing was put away."
    EXPECT_EQ(done.failed,
              (std::map<std::string, std::string>{{from, "Vantrel's own list can't be read: " + log + "."}}));
    EXPECT_TRUE(exists(from));
    EXPECT_FALSE(exists(job("Design/_Archive")));
    EXPECT_FALSE(exists(data / "Trash/files/A.psd"));
    EXPECT_FALSE(exists(data / "Trash/info/A.psd.trashinfo"));
  }
}

TEST_F(PutAway, RefusalsMoveNothing) {
  const auto a = poster("Design/A.psd");
  poster("Print/B.psd");
  relink();
  // `message` is a function because the expected sentences contain scratch paths that are known
  // only while the test runs.
  struct Case {
    const char* name;
    CleanUp::Options options;
    std::function<void(PutAway&)> change;  // after the plan was made
    std::function<std::string(PutAway&)> message;
  };
  const Case cases[] = {
      {"a chosen folder inside the checked folder",
       {.place = CleanUp::Place::folder(disk / "Job/Old")},
       [](PutAway&) {},
       [](PutAway& t) { return *Relink::problem(t.disk / "Job/Old", t.root); }},
      {"an original saved after planning",
       {},
       [&](PutAway& t) { t.disk.file("Job/Design/A.psd", "saved again"); },
       [](PutAway&) { return "\u201CA.psd\u201D or its copy changed or moved. Nothing was put away."; }},
      {"an item no longer ready",
       {},
       [&](PutAway& t) {
         // A new project inside Job that links A.psd directly. The plan was made without it, so
         // the refusal shows that the run looks at the folder again before it moves anything.
         testing::PremiereBuilder builder;
         builder.clip(a);
         t.disk.file("Job/New.prproj", asText(builder.gzip()));
       },
       [](PutAway&) { return "\u201CA.psd\u201D: \u201CNew.prproj\u201D uses it. Nothing was put away."; }},
      {"an unreadable cleaned.json",
       {},
       [](PutAway& t) { writeFile(t.log, "[{\"from\":1}]"); },
       [](PutAway& t) { return "Vantrel's own list can't be read: " + t.log + ". Nothing was put away."; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string originalA = readText(a);
    const CleanUp plan = planned(c.options);
    // Both originals are ready in each case, so the refusal comes from the change or from the
    // chosen folder and not from a plan with nothing to do.
    ASSERT_EQ(plan.ready().size(), 2u);
    const auto index = readText(othersFile);
    c.change(*this);
    const auto expected = c.message(*this);
    const auto logBefore = fs::exists(log) ? readText(log) : "";
    const auto done = run(plan);
    EXPECT_EQ(done.refused, expected);
    EXPECT_TRUE(done.away.empty());
    EXPECT_TRUE(done.failed.empty());
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(job("Print/B.psd")));
    EXPECT_FALSE(exists(job("Design/_Archive")));
    // A missing log is compared as empty text, so a refused run that had created one holding []
    // would fail here. In the last case the unreadable list must be left as it is.
    EXPECT_EQ(fs::exists(log) ? readText(log) : "", logBefore);
    if (c.options.place.kind == CleanUp::Place::Kind::folder) {
      EXPECT_EQ(readText(othersFile), index);  // nothing searched
    }
    // Undo the change for the next case.
    fs::remove(log);
    fs::remove(job("New.prproj"));
    // Only the case that saves A.psd again gets here. With the old bytes back, the copy's record
    // fits the original again and the next plan has two items.
    if (readText(a) != originalA) disk.file("Job/Design/A.psd", originalA);
  }
}

TEST_F(PutAway, WithNothingReadyTheRunStillSearchesAndChecksTheLog) {
  const CleanUp plan = planned();
  ASSERT_TRUE(plan.ready().empty());
  // planned() has already searched, so the time is cleared here; finding one after the run proves
  // that the run searched by itself.
  Others::change(othersFile, [](Others& index) { index.folders.front().searched.reset(); });
  EXPECT_EQ(run(plan), CleanUp::Done{});
  EXPECT_TRUE(Others::from(othersFile).folders.front().searched);
  EXPECT_EQ(readText(log), "[]");
}

TEST_F(PutAway, AUserThatFailsKeepsWhatItUsesAndLeavesNoEntry) {
  const auto posterPath = poster("Design/Poster.psd");
  const auto editPath = edit(posterPath);
  relink();
  const CleanUp plan = planned();
  ASSERT_EQ(plan.ready().size(), 2u);
  // A plain file at the name of the archive folder makes creating that folder impossible. It is
  // written after planning, so the plan still has both items ready and the failure comes in the
  // middle of the run.
  disk.file("Job/Edit/_Archive", "a file where the archive folder would go");

  const auto done = run(plan);
  ASSERT_FALSE(done.refused) << *done.refused;
  EXPECT_TRUE(done.away.empty());
  ASSERT_EQ(done.failed.size(), 2u);
  EXPECT_FALSE(done.failed.at(editPath).empty());
  // The edit stays at its old place and still links the poster there, so moving the poster would
  // break it. One failed move therefore holds back what the item uses.
  EXPECT_EQ(done.failed.at(posterPath), "\u201CEdit.prproj\u201D uses it. It stayed.");
  EXPECT_TRUE(exists(editPath));
  EXPECT_TRUE(exists(posterPath));
  EXPECT_TRUE(CleanUp::Away::all(log).empty());
  EXPECT_EQ(readText(log), "[]");  // checked at the start, and its entry removed again
}

TEST_F(PutAway, ACancelledRunReturnsWhatWent) {
  const auto a = poster("Design/A.psd");
  const auto b = poster("Print/B.psd");
  relink();
  const CleanUp plan = planned();
  // The callback runs before B.psd is moved, so the stop takes effect between two items: A.psd has
  // gone and is logged, and B.psd is neither moved nor listed as failed.
  const auto done = run(plan, [&](const std::string& name) {
    if (name == "B.psd") stop.request_stop();
  });
  ASSERT_FALSE(done.refused);
  ASSERT_EQ(done.away.size(), 1u);
  EXPECT_EQ(done.away[0].from, a);
  EXPECT_TRUE(done.failed.empty());
  EXPECT_TRUE(exists(b));
  EXPECT_EQ(CleanUp::Away::all(log), done.away);
}

TEST_F(PutAway, AProjectElsewhereThatBecomesUnreadableKeepsWhatItMayUse) {
  const auto a = poster("Design/A.psd");
  const auto b = poster("Print/B.psd");
  testing::PremiereBuilder builder;
  // While it can be read, this project plainly uses neither poster, so both are ready. Once it
  // cannot be read, nobody can tell, and the run has to assume that it might.
  builder.clip("/Old/zzz.mov");
  disk.file("Other/U.prproj", asText(builder.gzip()));
  relink();
  // The run searches the other folders again only when its last search is older than
  // twice what that search took.
  struct Case {
    const char* name;
    double step;  // seconds the clock moves as each item begins
    bool kept;
  };
  const Case cases[] = {{"searched again", 3600, true}, {"too soon to search again", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Date clock = now();
    env.clock = [&clock] {
      const double seconds = unixFromDate(clock);
      // Rounding down keeps the nanoseconds from going negative: 12.25 becomes 12 s and 250000000
      // ns, and -0.25 becomes -1 s and 750000000 ns.
      timespec time{};
      time.tv_sec = static_cast<time_t>(std::floor(seconds));
      time.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
      return time;
    };
    const CleanUp plan = planned();
    ASSERT_EQ(plan.ready().size(), 2u);
    // The project is spoiled as the first item begins, and in the first case even that item stays.
    // So the question of a new search is settled after the step is reported and before the file
    // moves.
    const auto done = run(plan, [&](const std::string&) {
      disk.file("Other/U.prproj", "no longer a project");
      clock += c.step;
    });
    ASSERT_FALSE(done.refused) << *done.refused;
    if (c.kept) {
      const std::string why = "\u201CU.prproj\u201D may use it, and couldn't be read. It stayed.";
      EXPECT_EQ(done.failed, (std::map<std::string, std::string>{{a, why}, {b, why}}));
      EXPECT_TRUE(done.away.empty());
      EXPECT_TRUE(exists(a) && exists(b));
    } else {
      EXPECT_TRUE(done.failed.empty());
      EXPECT_EQ(done.away.size(), 2u);
      CleanUp::back(done.away, log);
    }
    disk.file("Other/U.prproj", asText(builder.gzip()));
  }
}

TEST_F(PutAway, AcrossVolumesTheArchiveKeepsModeTimesAndAttributes) {
  const auto a = poster("Design/A.psd");
  relink();
  // TMPDIR has to be set before `chosen` is made, as that is what puts the folder on the other
  // volume.
  testing::ScopedEnv tmp{"TMPDIR", "/dev/shm"};
  TempDir chosen;
  struct stat here {};
  struct stat there {};
  ASSERT_EQ(::stat(a.c_str(), &here), 0);
  ASSERT_EQ(::stat(chosen.path().c_str(), &there), 0);
  // Within one volume a move is a rename, which keeps mode, times and attributes anyway. Only a
  // copy between volumes has to carry them over.
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume here";
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  // The nanoseconds end in 789, so a copy that kept only microseconds would be noticed.
  testing::setModified(a, 1'600'000'000, 123456789);
  const bool attributes = testing::userXattrsWork(disk.path()) && testing::userXattrsWork(chosen.path());
  if (attributes) {
    ASSERT_EQ(::setxattr(a.c_str(), "user.vantrel.test", "kept", 4, 0), 0);
  }

  const CleanUp plan = planned({.place = CleanUp::Place::folder(chosen.path())});
  ASSERT_EQ(plan.ready().size(), 1u);
  const auto before = contents(plan);
  const auto done = run(plan);
  ASSERT_FALSE(done.refused) << *done.refused;
  ASSERT_EQ(done.away.size(), 1u) << done.failed.begin()->second;
  const auto expectKept = [&](const std::string& path) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
    if (attributes) {
      char value[16] = {};
      // The stored value is four bytes without a closing zero. The zeroed buffer supplies it, so
      // the text comparison below works.
      EXPECT_EQ(::getxattr(path.c_str(), "user.vantrel.test", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
  };
  EXPECT_EQ(done.away[0].to, chosen / "Job/Design/A.psd");
  expectKept(done.away[0].to);
  EXPECT_FALSE(exists(a));

  expectBack(done, before);
  expectKept(a);
}

TEST_F(PutAway, OutOfSpaceIsTheDrivesSentence) {
  const auto a = poster("Design/A.psd");
  relink();
  const auto ours = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& name : testing::namesIn(folder))
      if (Temporaries::isOurs(name)) names.push_back(name);
    return names;
  };

  // cleaned.json cannot take the entries: nothing goes.
  const CleanUp plan = planned();
  // Set after planning, so only the run meets the full drive. Its first write is to the log, and
  // it refuses before an original is touched.
  env.diskFull = true;
  const auto refused = run(plan);
  env.diskFull = false;
  ASSERT_TRUE(refused.refused);
  EXPECT_EQ(*refused.refused, "The drive filled up. Nothing was put away.");
  EXPECT_TRUE(exists(a));
  EXPECT_TRUE(ours(PathParts::of(log).folder).empty());

  // Put back across drives, onto a full one: the item says so.
  testing::ScopedEnv tmp{"TMPDIR", "/dev/shm"};
  TempDir chosen;
  struct stat here {};
  struct stat there {};
  ASSERT_EQ(::stat(a.c_str(), &here), 0);
  ASSERT_EQ(::stat(chosen.path().c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume here";
  const auto done = run(planned({.place = CleanUp::Place::folder(chosen.path())}));
  ASSERT_EQ(done.away.size(), 1u);
  // back() takes no options, so the full drive is passed through an Env put in use for the inner
  // block only. `back` is an optional outside that block so that its result can be read
  // afterwards.
  Env full;
  full.diskFull = true;
  std::optional<CleanUp::Done> back;
  {
    const Env::Use in(full);
    back = CleanUp::back(done.away, log);
  }
  EXPECT_EQ(back->failed, (std::map<std::string, std::string>{{a, "The drive filled up."}}));
  EXPECT_FALSE(exists(a));
  // The copy that ran out of space must not leave its temporary file beside the place of the
  // original.
  EXPECT_TRUE(ours(PathParts::of(a).folder).empty());
  // Trying the same entries again on a drive with room succeeds, which shows that the failed
  // attempt lost neither the archived file nor its log entry. The empty map means that bytes are
  // not compared here.
  expectBack(done, {});
}

}  // namespace
}  // namespace vantrel
