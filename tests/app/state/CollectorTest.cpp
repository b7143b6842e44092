/*
 * Takes a Collector from a scan of real Premiere projects through its offered rows and its plan to
 * a copy that is done, stopped or failed. Planning and copying run on a Background, so tests wait
 * for the Ready, Done or Failed state before the next step, and check that collect() is ignored
 * where it does not apply. They steer the work through a clock, an Env, fake dialogs and a gate
 * that the fixture shares with it. The remaining tests check the wording, estimates, throttle and
 * settings without a Collector.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/state/Checker.h"
#include "app/state/Collector.h"
#include "core/check/Scan.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Env.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::TempDir;
using testing::PremiereBuilder;
using testing::waitFor;

// Looks at the path itself and does not follow a link, so a link whose target is gone still counts
// as existing.
bool existsAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}


// A checked folder "Job" whose Premiere projects use media outside it ("Media"), and one
// whose only file lies inside.
class CollectorTest : public ::testing::Test {
 protected:
  // Media lies beside Job and not in it, which is why Edit and Cut reach out. They use one and two
  // clips, all different, so a plan for both copies three files and a plan without Edit copies
  // two.
  CollectorTest() {
    edit = premiere("Job/Edit.prproj", {media("clip 1.mov")});
    cut = premiere("Job/Cuts/Cut.prproj", {media("clip 2.mov"), media("clip 3.mov")});
    inside = premiere("Job/Inside.prproj", {});  // nothing outside: offered only when handed off
  }

  // The name is part of the content, so no two clips hold the same bytes.
  std::string media(const std::string& name) { return disk.write("Media/" + name, "media of " + name); }
  std::string premiere(const std::string& relative, const std::vector<std::string>& clips) {
    PremiereBuilder project;
    for (const auto& clip : clips) project.clip(clip);
    return disk.write(relative, project.gzip());
  }

  Report check() {
    Report report(Scan(disk / "Job").run());
    return report;
  }
  Collector::Services services() {
    return {.dialogs = &dialogs, .defaults = defaults, .awake = awake, .clock = [this] { return clock.load(); }};
  }
  // A Collector made from a check made now, planned.
  std::shared_ptr<Collector> ready(const Report& report) {
    // The check is one second old here, young enough that the first plan uses its scan and does
    // not look at the folder again.
    clock = report.checked + 1;
    auto made = Collector::make(background, report, services());
    // EXPECT is needed in a function that returns a value. After a timeout the Collector is
    // returned without being ready, and the test fails at its later checks.
    EXPECT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Ready>(made->state()); }));
    return made;
  }
  static std::vector<std::string> ids(const Collector& c) {
    std::vector<std::string> out;
    for (const auto& row : c.rows()) out.push_back(row.id);
    return out;
  }
  static bool isReady(const Collector& c) { return std::holds_alternative<Collector::Ready>(c.state()); }

  TempDir disk;
  std::string edit, cut, inside;
  // Declared before background, which is built with it and sees later changes to it, such as a
  // full drive.
  Env env;  // the jobs' environment, changed while none runs
  Background background{4, nullptr, env};
  FakeDialogs dialogs;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  std::atomic<double> clock = 0;
};

TEST_F(CollectorTest, OffersTheProjectsThatReachOutWithTheirCountsAndDefaultTicks) {
  const Report report = check();
  const auto c = ready(report);
  ASSERT_EQ(c->rows().size(), 2u);
  for (const auto& row : c->rows()) {
    // The order of the rows is left open, so each row is matched by its id, the project's full
    // path.
    ASSERT_TRUE(row.id == cut || row.id == edit) << row.id;
    EXPECT_EQ(row.name, row.id == cut ? "Cut.prproj" : "Edit.prproj");
    // The place is the folder below Job, and it is empty for a project directly in Job.
    EXPECT_EQ(row.place, row.id == cut ? "Cuts" : "");
    EXPECT_EQ(row.files, row.id == cut ? 2 : 1);
    EXPECT_GT(row.bytes, 0);
  }
  EXPECT_TRUE(c->off().empty());
  ASSERT_TRUE(c->plan());
  EXPECT_EQ(c->plan()->copies, 3);
  EXPECT_EQ(c->plan()->projects.size(), 2u);
  EXPECT_TRUE(c->canCollect());
  EXPECT_EQ(c->name(), report.name);

  // Handing the copies off offers every project.
  dialogs.answer = disk.folder("Out");
  c->pickFolder();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], (std::pair<std::string, std::string>{"Save here", ""}));
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  // Inside.prproj has nothing to copy from elsewhere, but a hand-off needs it too, so it joins the
  // other two.
  EXPECT_EQ(c->rows().size(), 3u);
  EXPECT_EQ(c->folder(), disk / "Out");
}

TEST_F(CollectorTest, ATickReplansFromTheRowsItHasAndAllOrNoneSwings) {
  const Report report = check();
  const auto c = ready(report);
  const auto rows = c->rows();
  // Minutes later a tick does not scan again: rows and a plan are there.
  clock = clock + 300;
  c->toggle(edit);
  EXPECT_TRUE(std::holds_alternative<Collector::Planning>(c->state()));
  EXPECT_TRUE(c->plan());  // the old plan stays until the new one is there
  EXPECT_FALSE(c->canCollect());
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_EQ(c->off(), (std::set<std::string>{edit}));
  // Edit's single clip drops out of the three.
  EXPECT_EQ(c->plan()->copies, 2);
  EXPECT_EQ(c->rows(), rows);
  EXPECT_EQ(c->checked(), report.checked);

  c->allOrNone();  // some unticked: all ticked
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_TRUE(c->off().empty());
  c->allOrNone();  // all ticked: none
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_EQ(c->off().size(), 2u);
  // With nothing ticked there is still a plan, marked empty. Code that asks whether it can collect
  // has to look at that mark and not just at whether a plan exists.
  EXPECT_TRUE(c->plan()->empty);
  EXPECT_FALSE(c->canCollect());
  c->collect();
  EXPECT_TRUE(isReady(*c));

  // Group by keeps the ticks; the same "Project copies" again starts them afresh.
  c->setByType(true);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_EQ(c->off().size(), 2u);
  c->setCopies(true);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_TRUE(c->off().empty());
  // The choice is also written to the defaults, where a later Collector can find it.
  EXPECT_EQ(defaults->value("projectCopies"), QVariant(true));
}

TEST_F(CollectorTest, ARecheckKeepsTheUsersTicksAndGivesNewProjectsTheirDefault) {
  dialogs.answer = disk.folder("Out");
  const auto c = ready(check());
  c->pickFolder();  // handed off: copies are offered but not ticked
  // The third row shows that the plan on hand is the one for the chosen folder.
  ASSERT_TRUE(waitFor([&] { return isReady(*c) && c->rows().size() == 3; }));
  c->toggle(edit);
  c->toggle(cut);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  ASSERT_EQ(c->off(), (std::set<std::string>{edit, cut}));

  // Both new projects use the same clip, and the name ending in _collected is what sets them
  // apart: the first is ticked by default, while the second is taken for a copy and is not.
  const std::string added = premiere("Job/Added.prproj", {media("clip 4.mov")});
  const std::string copy = premiere("Job/Added_collected.prproj", {media("clip 4.mov")});
  std::filesystem::remove(cut);
  // The flag asks for a fresh scan, and replan() uses it up, so it reads false straight afterwards
  // and the next replan is an ordinary one.
  c->setAgain(true);
  c->replan(false);
  EXPECT_FALSE(c->again());
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  // The rows are made anew from the fresh scan; Cut left the offer and so `off`.
  const auto rows = ids(*c);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), added), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), copy), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), cut), 0);
  // Edit is off because the user unticked it, and the new copy because that is its default.
  // Added.prproj is not in the set, so it came in ticked.
  EXPECT_EQ(c->off(), (std::set<std::string>{edit, copy}));
  // The time of the new scan comes from the service clock, not from the system's time.
  EXPECT_EQ(c->checked(), clock.load());
}

TEST_F(CollectorTest, AnOldCheckIsScannedAgainBeforeTheFirstPlanOnly) {
  const Report report = check();
  // Written after the check, so this project can be offered only if the folder is scanned again.
  // The row count thereby tells which scan was used.
  const std::string added = premiere("Job/Added.prproj", {media("clip 4.mov")});
  // A check 30 seconds old is used as it is, and one 120 seconds old is replaced. Two Collectors
  // are needed because the age matters just before the first plan.
  clock = report.checked + 30;
  auto young = Collector::make(background, report, services());
  ASSERT_TRUE(waitFor([&] { return isReady(*young); }));
  EXPECT_EQ(young->rows().size(), 2u);

  clock = report.checked + 120;
  auto old = Collector::make(background, report, services());
  ASSERT_TRUE(waitFor([&] { return isReady(*old); }));
  EXPECT_EQ(old->rows().size(), 3u);
  EXPECT_EQ(old->checked(), report.checked + 120);
}

TEST_F(CollectorTest, CollectsBesideTheProjectsAndTheCopiesReadBack) {
  const auto c = ready(check());
  // The copy's reports carry its figures alone: the whole page is published at its start
  // and its end only.
  int changed = 0;
  int progressed = 0;
  bool progressWhileCopying = true;
  QObject::connect(c.get(), &Collector::changed, [&] { ++changed; });
  QObject::connect(c.get(), &Collector::progressed, [&] {
    ++progressed;
    // Stays false once a single report has come outside the copying state, so one check at the end
    // covers them all.
    progressWhileCopying = progressWhileCopying && c->copying();
  });
  c->collect();
  // The state changes within the call to collect(), so a second press can't find it ready.
  ASSERT_TRUE(c->copying());
  EXPECT_TRUE(c->busy());
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Done>(c->state()); }));
  EXPECT_EQ(changed, 2);
  EXPECT_GE(progressed, 1);
  EXPECT_TRUE(progressWhileCopying);
  EXPECT_FALSE(c->busy());
  EXPECT_EQ(awake->reasons(), std::vector<std::string>{"Copying files"});
  // Notes name what a copy would miss on another computer; each is one sentence part.
  for (const auto& note : std::get<Collector::Done>(c->state()).notes) EXPECT_NE(note.find(", used by "), std::string::npos);
  ASSERT_EQ(c->plan()->projects.size(), 2u);
  for (const auto& copy : c->plan()->projects) {
    ASSERT_TRUE(existsAt(copy)) << copy;
    // The links are read from the written copies, which shows that the files on disk were changed
    // and not just the plan.
    const auto links = ProjectFile::links(copy);
    ASSERT_FALSE(links.empty());
    for (const auto& link : links) {
      EXPECT_TRUE(existsAt(link.path)) << link.path;
      // A search from position 0 that returns 0 means that the path starts with this folder. The
      // slash at the end keeps a sibling such as "Job 2" from matching.
      EXPECT_EQ(link.path.rfind(disk / "Job/", 0), 0u) << link.path;  // no longer outside
    }
  }
  // Small copies learn no speed.
  EXPECT_FALSE(defaults->value(QString::fromStdString("speed " + c->plan()->drive)).isValid());

  // The project copies and the first file copy, selected together.
  c->reveal();
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  auto expected = c->plan()->projects;
  expected.push_back(*c->plan()->firstCopy);
  EXPECT_EQ(dialogs.revealedTogether[0], expected);
  c->collect();  // done: nothing
  EXPECT_TRUE(std::holds_alternative<Collector::Done>(c->state()));
}

TEST_F(CollectorTest, CollectsIntoAChosenFolderAndShowsIt) {
  const auto c = ready(check());
  dialogs.answer = disk.folder("Out");
  c->pickFolder();
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  // The copies go into a new folder inside the chosen one, not directly into it.
  const std::string home = c->plan()->home;
  EXPECT_EQ(home.rfind(disk / "Out/", 0), 0u);
  c->collect();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Done>(c->state()); }));
  // Three and not two, because a hand-off includes Inside.prproj.
  ASSERT_EQ(c->plan()->projects.size(), 3u);
  for (const auto& copy : c->plan()->projects) {
    EXPECT_EQ(copy.rfind(home + "/", 0), 0u);
    for (const auto& link : ProjectFile::links(copy)) {
      // Every link of every copy has to lead into the new folder, or the folder would not work
      // when moved elsewhere.
      EXPECT_EQ(link.path.rfind(home + "/", 0), 0u) << link.path;
      EXPECT_TRUE(existsAt(link.path)) << link.path;
    }
  }
  c->reveal();
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  // Everything lies in one folder here, so that folder alone is shown, where collecting beside the
  // projects selects the single files.
  EXPECT_EQ(dialogs.revealedTogether[0], std::vector<std::string>{home});

  // "Collect again" plans once more after a fresh look at the folder.
  c->setAgain(true);
  c->replan(false);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
}

TEST_F(CollectorTest, StoppingMidCopyReturnsToTheSamePlanWithNothingKept) {
  const auto c = ready(check());
  c->toggle(edit);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  // A copy by value, because stopping leads to a new plan and the old one is needed for the
  // comparison.
  const auto planned = *c->plan();
  // The gate has to be closed before the copy starts. It holds the run in place, so that the stop
  // surely arrives while the run is under way.
  awake->gate();
  c->collect();
  ASSERT_TRUE(waitFor([&] { return awake->held(); }));
  bool ended = false;
  c->stop([&] { ended = true; });
  EXPECT_TRUE(c->copying());  // the run itself says when it has stopped
  awake->open();
  // The stop is reported by way of a callback once the run has wound up. The Collector then
  // becomes ready again with the same ticks, and does not pass through Failed.
  ASSERT_TRUE(waitFor([&] { return ended; }));
  EXPECT_FALSE(std::holds_alternative<Collector::Failed>(c->state()));
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
  EXPECT_EQ(c->off(), (std::set<std::string>{edit}));
  EXPECT_EQ(c->plan()->projects, planned.projects);
  for (const auto& copy : planned.projects) EXPECT_FALSE(existsAt(copy)) << copy;
  if (planned.firstCopy) {
    EXPECT_FALSE(existsAt(*planned.firstCopy));
  }
}

TEST_F(CollectorTest, AFullDriveFailsWithNothingKeptAndTryAgainPlans) {
  const auto c = ready(check());
  const auto planned = *c->plan();
  // Set while no job runs, since the jobs read the same Env from other threads.
  env.diskFull = true;
  c->collect();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Failed>(c->state()); }));
  EXPECT_EQ(std::get<Collector::Failed>(c->state()).message, "The drive filled up. Nothing was kept.");
  for (const auto& copy : planned.projects) EXPECT_FALSE(existsAt(copy)) << copy;
  // There is room again from here on, but the Collector stays in Failed until it is told to plan
  // again; collect() alone does not retry.
  env.diskFull = false;
  c->collect();  // failed: nothing
  EXPECT_TRUE(std::holds_alternative<Collector::Failed>(c->state()));
  c->setAgain(true);
  c->replan(false);
  ASSERT_TRUE(waitFor([&] { return isReady(*c); }));
}

TEST_F(CollectorTest, WithoutAScanNothingHappens) {
  Report report = check();
  // Leaves a report that has its figures but no scan to plan from.
  report.scan.reset();
  auto c = Collector::make(background, report, services());
  // Gives a queued result the chance to arrive, so that the checks below do not pass merely
  // because it has not been delivered yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::holds_alternative<Collector::Planning>(c->state()));
  EXPECT_FALSE(c->plan());
  EXPECT_FALSE(c->job());
  c->collect();
  EXPECT_TRUE(std::holds_alternative<Collector::Planning>(c->state()));
  EXPECT_EQ(c->emptyReason(), "No project here could be read.");
}

TEST(CollectWords, TimePhrasesAndEstimates) {
  struct TimeCase {
    double seconds;
    const char* phrase;
  };
  // Minutes are rounded up: 61 seconds is about 2 min and 5399 is about 90. From 5400 seconds on
  // hours are used, rounded to the nearest with halves going up: 5400 is 1.5 and gives 2, 8999 is
  // just below 2.5 and gives 2, and 9000 gives 3. Huge values stop at a fixed number of hours, and
  // a value that is not a number falls into the shortest phrase.
  const TimeCase times[] = {{0, "under a minute"},       {59.9, "under a minute"},      {60, "about 1 min"},
                            {61, "about 2 min"},         {5399, "about 90 min"},        {5400, "about 2 hours"},
                            {9000, "about 3 hours"},     {8999, "about 2 hours"},       {1e300, "about 9000000000000000 hours"},
                            {std::nan(""), "under a minute"}};
  for (const auto& t : times) EXPECT_EQ(timePhrase(t.seconds), QString::fromUtf8(t.phrase)) << t.seconds;

  struct EstimateCase {
    std::int64_t moving;
    double speed;
    std::optional<QString> estimate;
  };
  // The time is the bytes divided by the speed: 5'399'000'000 at 1e6 per second is 5399 seconds,
  // about 90 min. A speed of 0 means that none is known. Then less than 50'000'000 bytes is a few
  // seconds, and from there on no estimate is given.
  const EstimateCase estimates[] = {
      {49'999'999, 0, QStringLiteral("a few seconds")},   {50'000'000, 0, std::nullopt},
      {59'999'999, 1e6, QStringLiteral("under a minute")}, {60'000'000, 1e6, QStringLiteral("about 1 min")},
      {5'399'000'000, 1e6, QStringLiteral("about 90 min")}, {5'400'000'000, 1e6, QStringLiteral("about 2 hours")},
      {9'000'000'000, 1e6, QStringLiteral("about 3 hours")},
  };
  for (const auto& e : estimates) EXPECT_EQ(collecting::estimate(e.moving, e.speed), e.estimate) << e.moving;

  // A speed is learned only from more than 200'000'000 bytes, so exactly that many still gives
  // none. One byte more in 2 seconds gives 100'000'000.5 per second. No time passed gives none
  // either, which avoids a division by zero.
  EXPECT_FALSE(collecting::speedToLearn(150'000'000, 2));
  EXPECT_FALSE(collecting::speedToLearn(200'000'000, 2));
  EXPECT_EQ(collecting::speedToLearn(200'000'001, 2), 100'000'000.5);
  EXPECT_FALSE(collecting::speedToLearn(300'000'000, 0));

  // Project and document files are left out by their ending, and capitals make no difference:
  // Art.PSD goes while clip.MOV stays. The rest keep their order.
  EXPECT_EQ(collecting::droppedAfterCollect({"/a/clip.MOV", "/a/Edit.prproj", "/a/Art.PSD", "/a/still.png"}),
            (std::vector<std::string>{"/a/clip.MOV", "/a/still.png"}));
}

TEST(CollectWords, PlacesBelowTheCheckedFolder) {
  struct PlaceCase {
    const char* project;
    const char* root;
    const char* place;
  };
  // The place is what remains between the root and the file name. A project that is not below the
  // root keeps its whole folder path, and the empty part before the first slash gives the leading
  // separator. A root of "/" already ends in a slash, so nothing more may be cut there and "Edit"
  // stays whole.
  const PlaceCase places[] = {
      {"/Jobs/Ad/Edit.prproj", "/Jobs/Ad", ""},
      {"/Jobs/Ad/Cuts/Edit.prproj", "/Jobs/Ad", "Cuts"},
      {"/Jobs/Ad/Cuts/Old/Edit.prproj", "/Jobs/Ad", "Cuts \u203A Old"},
      // Only a prefix at a "/" is cut off.
      {"/Jobs/Ad 2/Edit.prproj", "/Jobs/Ad", " \u203A Jobs \u203A Ad 2"},
      {"/Jobs/Ad2/Edit.prproj", "/Jobs/Ad", " \u203A Jobs \u203A Ad2"},
      {"/Edit/x.prproj", "/", "Edit"},
  };
  for (const auto& p : places) EXPECT_EQ(collecting::placeOf(p.project, p.root), p.place) << p.project;
}

TEST(CollectWords, TheThrottleKeepsTheFirstReport) {
  // Time is measured from the last report that passed, not from the last one offered. 1000.15
  // passes although it comes only 0.06 after a dropped one, because 1000.0 is 0.15 back; 1000.2 is
  // 0.05 after that and is dropped, and 1000.26 is 0.11 after it and passes.
  collecting::Throttle throttle;
  EXPECT_TRUE(throttle.pass(1000.0));
  EXPECT_FALSE(throttle.pass(1000.05));  // 0.05 s later: dropped
  EXPECT_FALSE(throttle.pass(1000.09));
  EXPECT_TRUE(throttle.pass(1000.15));
  EXPECT_FALSE(throttle.pass(1000.2));
  EXPECT_TRUE(throttle.pass(1000.26));
}

TEST(CollectWords, EmptyReasons) {
  // The same scan is filled step by step, and each addition changes the reason: no projects, then
  // everything inside, then an unread item, then a missing file.
  Scan::Result scan{.root = "/Jobs/Ad"};
  EXPECT_EQ(collecting::emptyReason(&scan), "No project here could be read.");
  scan.projects = {"/Jobs/Ad/Edit.prproj"};
  EXPECT_EQ(collecting::emptyReason(&scan),
            "Every project's files are already in this folder. To hand it off, save to another place.");
  scan.unread["/Jobs/Ad/Bad.aep"] = "Damaged.";
  EXPECT_EQ(collecting::emptyReason(&scan),
            "Every file is already in this folder, except that 1 item couldn't be read. To hand it off, save to "
            "another place.");
  const Scan::Found lost{.project = "/Jobs/Ad/Edit.prproj",
                         .link = Link("/x/gone.mov", Link::Use::media, Link::Entry::file)};
  // The same missing file found twice counts once. The unread item is still in the scan, but the
  // missing file takes precedence in the message.
  scan.links = {lost, lost};
  EXPECT_EQ(collecting::emptyReason(&scan),
            "1 linked file can't be found from here, so there's nothing to copy yet. Linked files lists them.");
}

TEST(Settings, TypedReadersGiveTheDefaultForAnotherKind) {
  MemoryDefaults defaults;
  struct BoolCase {
    QVariant stored;
    bool fallback;
    bool read;
  };
  // The words "true" and "false" are accepted as text, since a settings file may hand values back
  // as strings. Other text and numbers, even 0, give the fallback and are not converted.
  const BoolCase bools[] = {{QVariant(), true, true},         {QVariant(false), true, false},
                            {QVariant("false"), true, false}, {QVariant("true"), false, true},
                            {QVariant("yes"), true, true},    {QVariant(0), true, true},
                            {QVariant(1.5), false, false}};
  for (const auto& b : bools) {
    defaults.setValue("projectCopies", b.stored);
    EXPECT_EQ(readBool(defaults, "projectCopies", b.fallback), b.read) << b.stored.toString().toStdString();
  }
  struct DoubleCase {
    QVariant stored;
    double read;
  };
  // Numbers may also come as text, so "1e6" is read. Text that is no number, infinity and a bool
  // all give 0, which the estimate treats as no known speed.
  const DoubleCase doubles[] = {{QVariant(), 0},          {QVariant(12.5), 12.5}, {QVariant("1e6"), 1e6},
                                {QVariant("fast"), 0},    {QVariant("inf"), 0},   {QVariant(true), 0},
                                {QVariant(7), 7}};
  for (const auto& d : doubles) {
    // The key is the word speed, a space and the drive's name, and it has to match what
    // learnedSpeed() builds from "Media".
    defaults.setValue("speed Media", d.stored);
    EXPECT_EQ(learnedSpeed(defaults, "Media"), d.read) << d.stored.toString().toStdString();
  }
  learnSpeed(defaults, "Media", 100'000'000.5);
  EXPECT_EQ(learnedSpeed(defaults, "Media"), 100'000'000.5);
}

TEST(Settings, TheSettingsFileKeepsItsKindsAcrossAReadBack) {
  const TempDir dir;
  const std::string path = dir / "Vantrel.conf";
  // Each call to settingsFile() is separate, so the values have to carry over from one to the next
  // by way of the path. The second drive name has a space in it, which its key must survive.
  settingsFile(path)->setValue("projectCopies", false);
  learnSpeed(*settingsFile(path), "Media Drive", 2.5e8);
  const auto again = settingsFile(path);
  EXPECT_FALSE(readBool(*again, "projectCopies", true));
  EXPECT_EQ(learnedSpeed(*again, "Media Drive"), 2.5e8);
}

}  // namespace
}  // namespace vantrel
