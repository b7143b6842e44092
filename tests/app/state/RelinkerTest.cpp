/*
 * Drives Relinker against real files on a test disk, with fake dialogs, in-memory settings and a
 * clock the tests set, and checks both its published state and what lands on disk. Most of its
 * work runs on a background pool, so a test gives a command, waits with waitFor until the state
 * has settled, and only then reads the plan. The fixture starts with three projects whose links
 * are all broken, and each test mends some of them through rules, picks or looks in further
 * folders. Tests of a run then read the written projects back and compare the fresh check handed
 * to the renewal callback. The last tests call the helpers in relinking directly, with no files or
 * threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/Relinker.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/PathParts.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/RelinkJob.h"

namespace vantrel {
namespace {

using testing::Blocker;
using testing::FakeDialogs;
using testing::GateAwake;
using testing::PremiereBuilder;
using testing::waitFor;
using Paths = std::vector<std::string>;

// Reads the raw bytes, so a test can prove that a file was left exactly as it was. A file that
// can't be opened gives an empty text, the same as an empty file, so compare against text that
// isn't empty.
std::string storedText(const std::string& path) {
  std::string out;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
    std::fclose(file);
  }
  return out;
}

// Reads the links back through ProjectFile instead of comparing bytes, so a written copy counts as
// right when it opens and names the expected paths. The order is the one ProjectFile gives, and
// the tests compare it too.
Paths storedLinks(const std::string& project) {
  Paths out;
  for (const auto& link : ProjectFile::links(project)) out.push_back(link.path);
  return out;
}

// A checked folder "Job" of three Premiere projects whose media moved: OldA's files to
// "Moved" (outside the folder), OldB's plates into Job/Plates (inside it), and one reel
// to "Other". The projects still name the old places, which exist nowhere.
class RelinkerTest : public testing::RelinkJob {
 protected:
  void SetUp() override {
    RelinkJob::SetUp();
    data = disk.folder("data");
    // Each file holds its own path as content, so no two are alike. Nothing is created under OldA
    // or OldB, which is what makes all six links of the projects below missing.
    for (const char* file : {"Moved/Shots/a.mov", "Moved/Shots/b.mov", "Moved/Audio/d.wav", "Job/Plates/e.mov",
                             "Job/Plates/g.mov", "Other/Reel/f.mov"}) {
      disk.file(file, std::string("media of ") + file);
    }
    // The clips are only names inside the project. Cut and Grade both use OldB/Plates, so one move
    // touches two projects, while Cut also needs a reel that lies outside the checked folder.
    cut = premiere("Job/Cut.prproj", {"OldB/Plates/e.mov", "OldB/Reel/f.mov"});
    edit = premiere("Job/Edit.prproj", {"OldA/Shots/a.mov", "OldA/Shots/b.mov", "OldA/Audio/d.wav"});
    grade = premiere("Job/Grade.prproj", {"OldB/Plates/g.mov"});
    // Has to name the file the Relinker itself uses inside the data folder passed by services(),
    // since tests both read it and plant broken versions of it.
    store = data + "/moved folders.json";
  }

  // Clips are given relative to the test disk and stored as full paths. The gzip bytes may contain
  // zeros, so they are passed on with an explicit size and not as a C string.
  std::string premiere(const std::string& relative, const std::vector<std::string>& clips) {
    PremiereBuilder project;
    for (const auto& clip : clips) project.clip(disk / clip);
    const Bytes bytes = project.gzip();
    return disk.file(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // The clock is read through the fixture at every call, so a test moves time for a living
  // Relinker by assigning to clock. The lambda holds a bare this, so the Relinker must not ask for
  // the time once the fixture is gone.
  Relinker::Services services() {
    return {.dialogs = &dialogs,
            .defaults = defaults,
            .awake = awake,
            .clock = [this] { return clock.load(); },
            .data = data};
  }
  std::shared_ptr<Relinker> make(const Report& report) {
    return Relinker::make(
        background, report,
        [this](Scan::Result scan, Date date) {
          renewals.push_back(std::make_shared<const Scan::Result>(std::move(scan)));
          renewedAt.push_back(date);
        },
        services());
  }
  // A Relinker made from a check made now, after its first look.
  std::shared_ptr<Relinker> ready() {
    const Report report(Scan(root).run());
    // One past the check counts as recent, so the first look keeps the given scan. At 61 past, the
    // folder is checked again.
    clock = report.checked + 1;
    auto made = make(report);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(waitFor([&] { return settled(*made); }));
    return made;
  }
  // Both parts are needed: after an option change the Relinker stays ready while its plan is
  // stale, so ready() alone would let a test read the old plan.
  static bool settled(const Relinker& c) { return c.ready() && !c.stale(); }

  // Every file found: OldA through a rule, OldB's plates through another; the reel stays lost.
  void addBothRules(Relinker& c) {
    // A rule swaps the front of a path and keeps the rest: OldA/Audio/d.wav becomes
    // Moved/Audio/d.wav, and OldB/Plates/e.mov becomes Job/Plates/e.mov. OldB/Reel/f.mov matches
    // neither rule.
    c.addRule(disk / "OldA", disk / "Moved");
    c.addRule(disk / "OldB/Plates", disk / "Job/Plates");
    ASSERT_TRUE(waitFor([&] { return settled(c); }));
  }

  // Counts through a Report made for the purpose, so the number comes from the same counting the
  // app uses. The scan is copied, which leaves the caller's untouched.
  static std::int64_t missing(const Scan::Result& scan) {
    return Report(std::make_shared<const Scan::Result>(scan)).files(Standing::missing);
  }

  // Needs a plan to be there. The result points into that plan, so fetch it again after anything
  // that makes a new one; it is null when no group holds the path.
  const Relink::Group* groupWith(const Relinker& c, const std::string& missingPath) const {
    for (const auto& group : c.plan()->groups) {
      for (const auto& fix : group.files) {
        if (fix.from == disk / missingPath) return &group;
      }
    }
    return nullptr;
  }
  // Keeps the plan's order, which the tests compare as well as the contents.
  Paths lost(const Relinker& c) const {
    Paths out;
    for (const auto& fix : c.plan()->lost) out.push_back(fix.from);
    return out;
  }

  std::string data, store, cut, edit, grade;
  Background background{2};
  FakeDialogs dialogs;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  std::atomic<double> clock = 0;
  // Filled by the callback in make(), one entry in each list per renewal, so equal indexes belong
  // together. Tests that pass an empty callback leave both empty.
  std::vector<std::shared_ptr<const Scan::Result>> renewals;
  std::vector<Date> renewedAt;
};

TEST_F(RelinkerTest, TheFirstLookFindsWhatMovedInsideTheCheckedFolder) {
  const Report report(Scan(root).run());
  clock = report.checked + 1;
  const auto c = make(report);
  // The look has already begun when make() returns, and until it ends there is no plan to read.
  EXPECT_TRUE(c->looking());
  EXPECT_FALSE(c->plan());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->name(), report.name);
  EXPECT_EQ(c->scan(), report.scan);  // recent: no new check

  const auto* plates = groupWith(*c, "OldB/Plates/e.mov");
  ASSERT_NE(plates, nullptr);
  EXPECT_EQ(plates->way, Relink::Way::guess);
  // The group spans two projects: e.mov is used by Cut and g.mov by Grade, but both go from
  // OldB/Plates to Job/Plates.
  ASSERT_EQ(plates->files.size(), 2u);  // e and g, moved the same way
  EXPECT_EQ(plates->files[0].to, disk / "Job/Plates/e.mov");
  EXPECT_EQ(plates->files[1].to, disk / "Job/Plates/g.mov");
  EXPECT_FALSE(plates->on);  // a same-named file waits for the user
  EXPECT_EQ(c->options().places.at("e.mov"), Paths{disk / "Job/Plates/e.mov"});
  EXPECT_EQ(c->options().threads, 2u);  // the plan takes the threads a user job may use
  // The order follows the projects, Cut before Edit, and then the clips within each. These four
  // files lie in Moved and Other, outside the checked folder, so the first look can't meet them.
  EXPECT_EQ(lost(*c), (Paths{disk / "OldB/Reel/f.mov", disk / "OldA/Shots/a.mov", disk / "OldA/Shots/b.mov",
                             disk / "OldA/Audio/d.wav"}));
  // The only group found is off, so no project would change and there is nothing to run.
  EXPECT_TRUE(c->writes().empty());
  EXPECT_FALSE(c->canRelink());
  EXPECT_FALSE(c->note());
}

TEST_F(RelinkerTest, LookingInAnotherFolderAddsItsCandidatesWithoutACheck) {
  const auto c = ready();
  // Kept to compare identity later: the same scan object after the look means that no new check
  // was made.
  const auto scan = c->scan();
  const Date checked = c->checked();
  // Minutes later, a look elsewhere still keeps the check (a look of the checked folder
  // would check again).
  dialogs.answer = disk / "Other";
  c->lookElsewhere();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], (std::pair<std::string, std::string>{"Look here", "Choose a folder or a drive to look in."}));
  EXPECT_TRUE(c->looking());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->scan(), scan);
  EXPECT_EQ(c->checked(), checked);
  EXPECT_EQ(c->options().places.at("f.mov"), Paths{disk / "Other/Reel/f.mov"});
  EXPECT_EQ(c->options().places.at("e.mov"), Paths{disk / "Job/Plates/e.mov"});  // kept from the first look
  const auto* reel = groupWith(*c, "OldB/Reel/f.mov");
  ASSERT_NE(reel, nullptr);
  EXPECT_EQ(reel->files[0].to, disk / "Other/Reel/f.mov");

  // Looking there again adds nothing twice; a cancelled question changes nothing.
  c->look(disk / "Other");
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().places.at("f.mov").size(), 1u);
  // An empty answer stands for a cancelled dialog. No look starts, so the state is still ready
  // straight after the call, without a wait.
  dialogs.answer.reset();
  c->lookElsewhere();
  EXPECT_TRUE(c->ready());

  // "Look again" forgets the candidates and the plan, and looks in the checked folder only.
  c->lookAgain();
  // The plan goes at once and not when the new look ends, so nothing from the forgotten candidates
  // can be used meanwhile.
  EXPECT_FALSE(c->plan());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().places.count("f.mov"), 0u);
  EXPECT_EQ(c->options().places.count("e.mov"), 1u);
}

TEST_F(RelinkerTest, AnOldCheckIsMadeAgainBeforeTheLookWithoutRenewingTheChecker) {
  const Report report(Scan(root).run());
  // Both files are made after the check, so the given report can't know them. Finding late.mov in
  // a group below proves that the folder was checked again.
  disk.file("Job/Plates/late.mov");
  premiere("Job/Late.prproj", {"OldB/Plates/late.mov"});
  clock = report.checked + 61;
  const auto c = make(report);
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_NE(c->scan(), report.scan);
  // The new check carries the time of the injected clock. It stays with this Relinker: the
  // callback isn't called, unlike after a run.
  EXPECT_EQ(c->checked(), report.checked + 61);
  EXPECT_NE(groupWith(*c, "OldB/Plates/late.mov"), nullptr);
  EXPECT_TRUE(renewals.empty());
}

TEST_F(RelinkerTest, APickedFolderMakesARuleThatProposesTheNextOne) {
  const auto c = ready();
  dialogs.answer = disk / "Moved/Shots";
  c->pickFolder(disk / "OldA/Shots");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0],
            (std::pair<std::string, std::string>{"Use this", "Choose where the files from \u201CShots\u201D are now."}));
  // The change makes the plan stale before the call returns, which blocks a run until the new plan
  // is in.
  EXPECT_TRUE(c->stale());
  EXPECT_FALSE(c->canRelink());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));

  const auto* shots = groupWith(*c, "OldA/Shots/a.mov");
  ASSERT_NE(shots, nullptr);
  EXPECT_EQ(shots->way, Relink::Way::rule);
  EXPECT_TRUE(shots->on);
  EXPECT_EQ(shots->files.size(), 2u);
  // The two paths share "Shots/a.mov": OldA is now Moved, which finds d.wav too.
  ASSERT_TRUE(c->more());
  EXPECT_EQ(c->more()->rule, (Relink::Rule{disk / "OldA", disk / "Moved"}));
  // Counts only what the wider rule would add. a.mov and b.mov are already found through Shots,
  // which leaves d.wav.
  EXPECT_EQ(c->more()->files, 1);
  // Lost files don't hold up a run: d.wav and the files of OldB are still without a place, and the
  // ticked Shots group is enough.
  EXPECT_TRUE(c->canRelink());

  // "Use it".
  c->addRule(c->more()->rule.from, c->more()->rule.to);
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_FALSE(c->more());  // nothing further to find that way
  EXPECT_EQ(lost(*c), (Paths{disk / "OldB/Reel/f.mov"}));
  const auto* audio = groupWith(*c, "OldA/Audio/d.wav");
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(audio->on);
  // Longest first, whatever the order they came in.
  EXPECT_EQ(c->options().rules,
            (std::vector<Relink::Rule>{{disk / "OldA/Shots", disk / "Moved/Shots"}, {disk / "OldA", disk / "Moved"}}));
  // Adding a rule does not save it.
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST_F(RelinkerTest, APickedFileIsUsedAndProposesARule) {
  const auto c = ready();
  // Taken as a copy, because the pick replaces the plan this entry lives in and fix.from is read
  // again afterwards. Index 0 is f.mov, since Cut comes before Edit.
  const auto fix = c->plan()->lost[1];  // a.mov
  ASSERT_EQ(fix.from, disk / "OldA/Shots/a.mov");
  dialogs.itemAnswer = disk / "Moved/Shots/a.mov";
  c->pickFile(fix);
  ASSERT_EQ(dialogs.itemAsked.size(), 1u);
  EXPECT_EQ(dialogs.itemAsked[0], (std::pair<std::string, std::string>{"Use this", "Choose the file to use for \u201Ca.mov\u201D."}));
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().picks.at(fix.from), disk / "Moved/Shots/a.mov");
  const auto* picked = groupWith(*c, "OldA/Shots/a.mov");
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->way, Relink::Way::picked);
  ASSERT_TRUE(c->more());
  // One picked file is enough for a proposal: OldA/Shots/a.mov and Moved/Shots/a.mov end alike in
  // Shots/a.mov, and what is left in front is OldA and Moved.
  EXPECT_EQ(c->more()->rule, (Relink::Rule{disk / "OldA", disk / "Moved"}));
  EXPECT_EQ(c->more()->files, 2);  // b.mov and d.wav

  // A change without a proposal clears it.
  c->setTick(edit, false);
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_FALSE(c->more());
  EXPECT_TRUE(c->writes().empty());
}

TEST_F(RelinkerTest, OptionChangesWaitForTheLookAndOnlyTheLastReplanPublishes) {
  const Report report(Scan(root).run());
  clock = report.checked + 1;
  // With one thread, a single Blocker can hold back every replan, which makes the order of events
  // certain.
  Background single(1);
  auto c = Relinker::make(single, report, {}, services());
  // Looking: an option change is dropped, edit and all.
  c->setTick(edit, false);
  c->setOutput(Relink::Output::folder());
  EXPECT_TRUE(c->options().ticks.empty());
  EXPECT_EQ(c->options().output, Relink::Output::beside());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  // A copy of the id, because the group itself is replaced with each new plan.
  const std::string id = groupWith(*c, "OldB/Plates/e.mov")->id();

  std::vector<bool> shown;
  // Records the group's tick each time a plan that isn't stale is announced, so a plan published
  // for the first of two quick changes would show up as an extra true.
  QObject::connect(c.get(), &Relinker::changed, [&] {
    if (c->plan() && !c->stale()) {
      for (const auto& group : c->plan()->groups) {
        if (group.id() == id) shown.push_back(group.on);
      }
    }
  });
  {
    // Both changes are made while the pool is held. When it is released only the state after the
    // second may be published, hence the single false below.
    Blocker blocker(single);
    c->setTick(id, true);
    c->setTick(id, false);
    EXPECT_TRUE(c->stale());
    EXPECT_FALSE(c->canRelink());
    c->relink();  // refused while stale
    EXPECT_TRUE(c->ready());
  }
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(shown, std::vector<bool>{false});
  EXPECT_EQ(c->options().ticks.at(id), false);
  // The Relinker is let go while its pool still exists, and the pool is then drained before it
  // goes out of scope.
  c.reset();
  single.waitForDone();
}

TEST_F(RelinkerTest, AReportWithoutAScanStaysLooking) {
  Report report(Scan(root).run());
  // Without a scan there is nothing to look through, so the state never leaves Looking and each
  // command below is dropped.
  report.scan = nullptr;
  auto c = make(report);
  dialogs.answer = disk / "Other";
  c->lookElsewhere();
  c->lookAgain();
  c->addRule("/a", "/b");
  c->setOutput(Relink::Output::folder());
  c->relink();
  // Nothing is expected to happen, so there is no condition to wait for. Emptying the pool and
  // then running the posted steps gives any wrongly started work the chance to show itself.
  background.waitForDone();
  testing::runSteps();
  EXPECT_EQ(c->state(), Relinker::State{Relinker::Looking{}});
  EXPECT_FALSE(c->plan());
  EXPECT_TRUE(c->options().rules.empty());
  EXPECT_FALSE(c->job());
}

TEST_F(RelinkerTest, ABackupFolderInsideTheCheckedFolderIsRefused) {
  const auto c = ready();
  dialogs.answer = disk.folder("Job/Backups");
  c->chooseBackups();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], (std::pair<std::string, std::string>{
                                  "Keep backups here", "Choose where the originals are kept before they're replaced."}));
  // The folder is judged after the call returns, so the refusal has to be waited for. It leaves
  // the earlier output in place.
  ASSERT_TRUE(waitFor([&] { return c->note().has_value(); }));
  EXPECT_EQ(*c->note(), "\u201CBackups\u201D is inside \u201CJob\u201D. Choose a folder outside it.");
  EXPECT_EQ(c->options().output, Relink::Output::beside());

  dialogs.answer = disk.folder("Backups");
  c->chooseBackups();
  // An accepted folder also clears the note of the earlier refusal, so both are awaited together.
  ASSERT_TRUE(waitFor([&] { return !c->note() && settled(*c); }));
  EXPECT_EQ(c->options().output, Relink::Output::replace(disk / "Backups"));
  c->setOutput(Relink::Output::folder());
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().output, Relink::Output::folder());
}

// Each output writes copies that open with the new paths and are recorded; the fresh
// check goes back to the Checker.
TEST_F(RelinkerTest, EachOutputWritesRecordsAndChecksAgain) {
  // Keyed by the project's old path. Cut keeps its old link to f.mov, because neither rule finds
  // the reel and a lost link is written back as it was.
  const std::map<std::string, Paths> expected = {
      {edit, {disk / "Moved/Shots/a.mov", disk / "Moved/Shots/b.mov", disk / "Moved/Audio/d.wav"}},
      {cut, {disk / "Job/Plates/e.mov", disk / "OldB/Reel/f.mov"}},
      {grade, {disk / "Job/Plates/g.mov"}}};
  // Read before the first run, since the replace round overwrites these projects and its backups
  // are compared with these links.
  const std::map<std::string, Paths> before = {{edit, storedLinks(edit)}, {cut, storedLinks(cut)}, {grade, storedLinks(grade)}};
  enum class Way { beside, folder, replace };
  // Replace has to come last: it changes the originals, so no further round could start from the
  // same projects.
  for (const Way way : {Way::beside, Way::folder, Way::replace}) {
    SCOPED_TRACE(static_cast<int>(way));
    renewals.clear();
    renewedAt.clear();
    const auto c = ready();
    const std::int64_t missingBefore = missing(*c->scan());
    addBothRules(*c);
    if (way == Way::folder) c->setOutput(Relink::Output::folder());
    if (way == Way::replace) {
      dialogs.answer = disk.folder("Backups");
      c->chooseBackups();
      // Waits for the output itself first. Until the chosen folder has been accepted, the old plan
      // still counts as settled, and the next wait would pass too early.
      ASSERT_TRUE(waitFor([&] { return c->options().output.kind == Relink::Output::Kind::replace; }));
    }
    ASSERT_TRUE(waitFor([&] { return settled(*c); }));
    ASSERT_EQ(c->writes().size(), 3u);
    // Moves the time away from that of the first check, so the renewal times below can only come
    // from the check made after the run.
    clock = clock + 5;
    c->relink();
    EXPECT_TRUE(c->writing());
    EXPECT_TRUE(c->busy());
    ASSERT_TRUE(waitFor([&] { return c->done(); }));
    const Relink::Done result = std::get<Relinker::Done>(c->state()).result;  // the state moves on below
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(result.stopped);
    ASSERT_EQ(result.made.size(), 3u);
    for (const auto& record : result.made) {
      SCOPED_TRACE(record.to);
      EXPECT_EQ(storedLinks(record.to), expected.at(record.from));
      const auto [folder, name] = PathParts::of(record.to);
      switch (way) {
        case Way::beside:
          EXPECT_EQ(folder, PathParts::of(record.from).folder);
          EXPECT_NE(name.find("_relinked"), std::string::npos);
          break;
        case Way::folder:
          EXPECT_EQ(PathParts::of(folder).name, "_relinked");
          break;
        case Way::replace:
          EXPECT_EQ(record.to, record.from);
          ASSERT_TRUE(record.backup);
          // Searching backwards from position 0 can match only at the start, so this asks whether
          // the backup's folder begins with the chosen one.
          EXPECT_EQ(PathParts::of(*record.backup).folder.rfind(disk / "Backups", 0), 0u);
          EXPECT_EQ(storedLinks(*record.backup), before.at(record.from));
          break;
      }
    }
    // The rounds share one data folder and the list only grows, by three records each: 3, then 6,
    // then 9. Removing the copies between rounds takes no records away.
    EXPECT_EQ(Relink::Record::all(data + "/relinked.json").size(), way == Way::beside ? 3u : way == Way::folder ? 6u : 9u);
    ASSERT_EQ(renewals.size(), 1u);
    // The page and the renewal callback must agree on what is still missing after the run.
    EXPECT_EQ(missing(*c->scan()), missing(*renewals[0]));
    EXPECT_EQ(renewedAt[0], clock.load());
    EXPECT_EQ(c->checked(), clock.load());
    EXPECT_LT(missing(*renewals[0]), missingBefore);
    EXPECT_EQ(awake->reasons().back(), "Relinking projects");
    // The rules of the run were saved.
    ASSERT_TRUE(waitFor([&] { return Relink::Rule::read(store) == c->options().rules; }));
    // Done: option changes and another run are refused; a look leads back.
    c->setTick(edit, false);
    c->relink();
    EXPECT_TRUE(c->done());
    c->lookAgain();
    ASSERT_TRUE(waitFor([&] { return settled(*c); }));
    // Lets everything from this round finish before its files are removed and the next Relinker is
    // made.
    background.waitForDone();
    testing::runSteps();
    if (way == Way::replace) break;
    // The next round starts from the folder as it was.
    for (const auto& record : result.made) std::filesystem::remove(record.to);
    std::filesystem::remove_all(disk / "Job/_relinked");
  }
}

TEST_F(RelinkerTest, AStoppedRunKeepsAndRecordsWhatItWroteAndChecksAgain) {
  const auto c = ready();
  addBothRules(*c);
  // Holds the run at the gate, so that the job can be fetched and the watcher set before the first
  // project is written.
  awake->gate();
  c->relink();
  // A copy of the handle that shares its state with the Relinker's own: cancelling it in the
  // watcher shows up in c->job() below.
  Job job = *c->job();
  // Written in path order: Cut, Edit, Grade. Stopped while Edit is written.
  // One temporary per project written.
  ProjectFile::watchTemporariesForTesting([job, seen = 0](const std::string& /*temporary*/) mutable {
    if (++seen == 2) job.cancel();
  });
  awake->open();
  // Makes sure the cancel came from the watcher, in the middle of the run, and not from the stop()
  // that follows.
  ASSERT_TRUE(waitFor([&] { return c->job()->cancelled(); }));
  bool ended = false;
  c->stop([&] { ended = true; });
  ASSERT_TRUE(waitFor([&] { return ended; }));
  ASSERT_TRUE(c->done());  // the end of the run came first
  // The watcher is global to ProjectFile, so it is cleared to keep it from counting the
  // temporaries of later tests.
  ProjectFile::watchTemporariesForTesting({});
  const auto& result = std::get<Relinker::Done>(c->state()).result;
  EXPECT_TRUE(result.stopped);
  // Cut was complete before the cancel and Grade was never begun. Edit was under way and may have
  // been finished or not, so the exact count is left open.
  ASSERT_FALSE(result.made.empty());
  EXPECT_EQ(result.made[0].from, cut);
  for (const auto& record : result.made) EXPECT_NE(record.from, grade);
  const auto recorded = Relink::Record::all(data + "/relinked.json");
  ASSERT_EQ(recorded.size(), result.made.size());
  EXPECT_EQ(recorded[0].to, result.made[0].to);
  EXPECT_TRUE(std::filesystem::exists(result.made[0].to));
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(missing(*c->scan()), missing(*renewals[0]));
}

TEST_F(RelinkerTest, ProgressOfTheRunIsShownAndALateReportIsDropped) {
  const auto c = ready();
  addBothRules(*c);
  std::vector<Relinker::Writing> seen;
  QObject::connect(c.get(), &Relinker::changed, [&] {
    if (const auto* writing = std::get_if<Relinker::Writing>(&c->state())) seen.push_back(*writing);
  });
  c->relink();
  ASSERT_TRUE(waitFor([&] { return c->done(); }));
  // The numbers are projects finished and projects in all, followed by the one being written. The
  // first entry comes before any project has begun, and after the third the state goes on to Done
  // without a {3, 3} step.
  EXPECT_EQ(seen, (std::vector<Relinker::Writing>{
                      {0, 3, ""}, {0, 3, "Cut.prproj"}, {1, 3, "Edit.prproj"}, {2, 3, "Grade.prproj"}}));
}

TEST_F(RelinkerTest, RecordsThatCannotBeWrittenAreReportedAndTheRunStillEnds) {
  const auto c = ready();
  addBothRules(*c);
  // Content that isn't a list of records. The copies don't depend on it, so all three are still
  // made, and the failure is filed under the path of the list instead of a project.
  disk.file("data/relinked.json", "not ours");
  c->relink();
  ASSERT_TRUE(waitFor([&] { return c->done(); }));
  const auto& result = std::get<Relinker::Done>(c->state()).result;
  EXPECT_EQ(result.made.size(), 3u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed.begin()->first, data + "/relinked.json");
  EXPECT_EQ(result.failed.begin()->second,
            "The copies are fine, but Clean Up won't know about them. Vantrel's own list can't be read: " + data +
                "/relinked.json.");
  EXPECT_EQ(storedText(data + "/relinked.json"), "not ours");
  EXPECT_EQ(renewals.size(), 1u);
}

TEST_F(RelinkerTest, RevealShowsTheFirstCopiesOnlyWhenDone) {
  const auto c = ready();
  addBothRules(*c);
  c->reveal();
  EXPECT_TRUE(dialogs.revealedTogether.empty());
  c->relink();
  ASSERT_TRUE(waitFor([&] { return c->done(); }));
  c->reveal();
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  // All the copies go into one request, in the order they were made, and not one request for each
  // file.
  Paths tos;
  for (const auto& record : std::get<Relinker::Done>(c->state()).result.made) tos.push_back(record.to);
  EXPECT_EQ(dialogs.revealedTogether[0], tos);
}

TEST_F(RelinkerTest, TheRulesRoundTripThroughTheStore) {
  {
    const auto c = ready();
    addBothRules(*c);
    c->saveRules();
    // Saving happens in the background, so the file is polled until it holds the rules.
    ASSERT_TRUE(waitFor([&] { return Relink::Rule::read(store) == c->options().rules; }));
  }
  const std::vector<Relink::Rule> saved = Relink::Rule::read(store);
  ASSERT_EQ(saved.size(), 2u);
  {
    // A save before the first look has read the store keeps the store's rules.
    const Report report(Scan(root).run());
    clock = report.checked + 1;
    const auto early = make(report);
    // At this moment the Relinker has no rules in memory. Writing that down would empty the store,
    // so the two saved rules must survive the call.
    early->saveRules();
    ASSERT_TRUE(waitFor([&] { return settled(*early); }));
    // The store should stay unchanged, so the pool is emptied first; otherwise a late write could
    // come after the comparison.
    background.waitForDone();
    testing::runSteps();
    EXPECT_EQ(Relink::Rule::read(store), saved);
  }
  const auto c = ready();
  EXPECT_EQ(c->options().rules, saved);
  EXPECT_EQ(c->options().kept, std::set<Relink::Rule>(saved.begin(), saved.end()));
  // Remembered rules are tried, but their groups wait for the user.
  const auto* audio = groupWith(*c, "OldA/Audio/d.wav");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->way, Relink::Way::rule);
  // A rule added in this session turns its group on, but one read from the store leaves it off
  // until the user ticks it.
  EXPECT_FALSE(audio->on);

  // "Forget this move", then the page saves.
  c->forget(saved[0]);
  c->saveRules();
  ASSERT_TRUE(waitFor([&] { return Relink::Rule::read(store).size() == 1; }));
  EXPECT_EQ(Relink::Rule::read(store)[0], saved[1]);
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().rules, std::vector<Relink::Rule>{saved[1]});
}

TEST_F(RelinkerTest, OfTwoControllersTheOneThatSavedLastWins) {
  const auto second = ready();
  second->addRule(disk / "OldB/Plates", disk / "Job/Plates");
  ASSERT_TRUE(waitFor([&] { return settled(*second); }));
  // A pool of its own lets the save of first be held back while the save of second goes ahead on
  // the fixture's pool.
  Background single(1);
  auto first = Relinker::make(single, Report(Scan(root).run()), {}, services());
  ASSERT_TRUE(waitFor([&] { return settled(*first); }));
  first->addRule(disk / "OldA", disk / "Moved");
  ASSERT_TRUE(waitFor([&] { return settled(*first); }));
  {
    // The first save waits for its pool until the second one is written.
    Blocker blocker(single);
    // Asked for first but able to run only once the Blocker is gone, by which time the newer list
    // is already in the file.
    first->saveRules();
    second->saveRules();
    ASSERT_TRUE(waitFor([&] { return Relink::Rule::read(store) == second->options().rules; }));
  }
  single.waitForDone();
  testing::runSteps();
  // The file holds the list of second alone: the delayed save neither replaces it nor adds its own
  // rule for OldA.
  EXPECT_EQ(Relink::Rule::read(store), second->options().rules);
  first.reset();
}

// A store that is there but cannot be used is reported, and never written over.
TEST_F(RelinkerTest, AStoreThatCannotBeReadIsKeptAndReported) {
  const std::string refusal = "Vantrel's own list can't be read: " + store + ".";
  {
    SCOPED_TRACE("unreadable");
    std::filesystem::create_directories(store);  // a folder where the list belongs
    const auto c = ready();
    EXPECT_EQ(c->note(), refusal);
    EXPECT_TRUE(c->options().rules.empty());
    addBothRules(*c);
    c->saveRules();
    background.waitForDone();
    ASSERT_TRUE(waitFor([&] { return c->note() == refusal; }));
    EXPECT_TRUE(std::filesystem::is_directory(store));
    // Clears the path for the next part, which needs a plain file there. This call removes a
    // folder only when it is empty.
    std::filesystem::remove(store);
  }
  {
    SCOPED_TRACE("undecodable");
    // Valid JSON, but with a number where a path belongs, so the file can be read and still gives
    // no rules. Unlike the folder above, it can be moved aside, which lets the new rules be saved.
    disk.file("data/moved folders.json", "[{\"from\": 1}]");
    const auto c = ready();
    EXPECT_EQ(c->note(), refusal);
    EXPECT_TRUE(c->options().rules.empty());
    addBothRules(*c);
    c->saveRules();
    ASSERT_TRUE(waitFor([&] { return Relink::Rule::read(store) == c->options().rules; }));
    // The old list was set aside beside it, as it was.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      // Only the start of the name is compared, which leaves room for whatever follows it.
      if (entry.path().filename().string().starts_with("moved folders.json.unreadable")) {
        kept = storedText(entry.path().string()) == "[{\"from\": 1}]";
      }
    }
    EXPECT_TRUE(kept);
  }
}

TEST(RelinkingPieces, RulesAreReplacedByTheirFromAndSortedLongestFirst) {
  using Rule = Relink::Rule;
  std::vector<Rule> rules;
  rules = relinking::withRule(rules, {"/Jobs/Ten__", "/x"});          // 10 characters
  rules = relinking::withRule(rules, {"/Jobs/Sixteen___", "/y"});     // 16
  rules = relinking::withRule(rules, {"/Jobs/Also_ten", "/z"});       // 14
  rules = relinking::withRule(rules, {"/Jobs/Ten__", "/w"});          // replaces the first, same length as none
  rules = relinking::withRule(rules, {"/Jobs/Bém", "/v"});            // 9 characters, 10 bytes
  rules = relinking::withRule(rules, {"/Jobs/Tin__", "/u"});          // 10, after the earlier 10
  // The lengths run 16, 14, 11, 11 and 9 characters. The two of equal length stay in the order
  // they were added, and the second rule for Ten__ has replaced the first, so only /w is left.
  EXPECT_EQ(rules, (std::vector<Rule>{{"/Jobs/Sixteen___", "/y"},
                                      {"/Jobs/Also_ten", "/z"},
                                      {"/Jobs/Ten__", "/w"},
                                      {"/Jobs/Tin__", "/u"},
                                      {"/Jobs/Bém", "/v"}}));
}

TEST(RelinkingPieces, PlacesMergeWithoutDoubles) {
  Relink::Places places{{"a.mov", {"/1/a.mov", "/2/a.mov"}}};
  // For a.mov the known places stay in front, /2/a.mov is dropped as a double and /3/a.mov goes to
  // the end. b.mov is new and brings its whole list.
  relinking::mergePlaces(places, {{"a.mov", {"/2/a.mov", "/3/a.mov"}}, {"b.mov", {"/3/b.mov"}}});
  EXPECT_EQ(places, (Relink::Places{{"a.mov", {"/1/a.mov", "/2/a.mov", "/3/a.mov"}}, {"b.mov", {"/3/b.mov"}}}));
}

TEST(RelinkingPieces, TheEstimateShowsPastFifteenSeconds) {
  struct Case {
    std::int64_t bytes;
    double speed;
    std::optional<QString> shown;
  };
  // The time is bytes divided by speed. Exactly 15 seconds shows nothing and one byte more does;
  // 3,600 seconds is still told in minutes, while 5,400 seconds, an hour and a half, is rounded to
  // 2 hours.
  const std::vector<Case> cases = {
      {40, 0.5, QStringLiteral("under a minute")},  // a speed below 1 counts as 1
      {40, 0, std::nullopt},                        // nothing learnt
      {15'000'000, 1'000'000, std::nullopt},
      {15'000'001, 1'000'000, QStringLiteral("under a minute")},
      {3'600'000'000, 1'000'000, QStringLiteral("about 60 min")},
      {5'400'000'000, 1'000'000, QStringLiteral("about 2 hours")},
  };
  for (const auto& [bytes, speed, shown] : cases) {
    EXPECT_EQ(relinking::estimate(bytes, speed), shown) << bytes << " at " << speed;
  }
}

TEST(RelinkingPieces, TheSpeedIsLearntPastAHundredMillionBytes) {
  // The limit itself is not enough; one byte more is. 100,000,001 bytes in 10 seconds give
  // 10,000,000.1 a second, and a time of 0 teaches nothing, however many bytes were written.
  EXPECT_EQ(relinking::speedToLearn(100'000'000, 10), std::nullopt);
  EXPECT_DOUBLE_EQ(*relinking::speedToLearn(100'000'001, 10), 10'000'000.1);
  EXPECT_EQ(relinking::speedToLearn(200'000'000, 0), std::nullopt);
}

TEST_F(RelinkerTest, TheEstimateUsesTheLearntSpeedAndTheWrites) {
  const auto c = ready();
  EXPECT_FALSE(c->estimate());  // no writes
  addBothRules(*c);
  EXPECT_FALSE(c->estimate());  // no speed
  // A speed of 0.5 counts as 1, so even these tiny projects take more than 15 seconds on paper.
  // The setting is read at each call, so no new plan is needed.
  defaults->setValue(QStringLiteral("speed relink"), 0.5);
  std::int64_t bytes = 0;
  for (const auto& project : c->writes()) bytes += project.bytes;
  // Past 15 bytes the expected estimate has a text. Without this, the comparison below could pass
  // with both sides empty.
  ASSERT_GT(bytes, 15);
  EXPECT_EQ(c->estimate(), relinking::estimate(bytes, 1));
  // A stored value that isn't a number counts as no speed learnt.
  defaults->setValue(QStringLiteral("speed relink"), QStringLiteral("fast"));
  EXPECT_FALSE(c->estimate());
}

}  // namespace
}  // namespace vantrel
