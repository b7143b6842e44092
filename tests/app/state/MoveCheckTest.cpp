#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/MoveCheck.h"
#include "app/state/MovePage.h"
#include "core/check/Others.h"
#include "core/check/OthersKeeper.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::FolderBuilder;
using testing::PremiereBuilder;
using testing::waitFor;
using Paths = std::vector<std::string>;

// A checked folder "Job" whose one project links a file outside it, another folder "Other"
// beside it, and a data folder for others.json. Premiere projects from the format's
// builder, as a user's would be.
class MoveCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4", .uuid = "root-disk"}});
    job = disk.folder("Job");
    data = disk.folder("data");
    archive = disk.folder("Archive");
    disk.file("Job/Footage/a.mov");
    disk.file("Elsewhere/e.mov");
    premiere("Job/Edit.prproj", {"Elsewhere/e.mov"});
    premiere("Other/Unrelated.prproj", {"Elsewhere/e.mov"});
  }
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  std::string premiere(const std::string& relative, const Paths& clips) {
    PremiereBuilder project;
    for (const auto& clip : clips) project.clip(disk / clip);
    const Bytes bytes = project.gzip();
    return disk.file(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Lists Other in others.json and searches it, as the other-folders page does.
  void index() {
    const std::string store = data + "/others.json";
    Others::change(store, [&](Others& others) { others.add(disk / "Other"); });
    Others searched = Others::from(store);
    searched.search();
    searched.merge(store);
  }

  std::shared_ptr<MoveCheck> make(const Report& report, std::shared_ptr<OthersKeeper> others = nullptr) {
    return MoveCheck::make(background, report,
                           MoveCheck::Services{.dialogs = &dialogs,
                                               .clock = [this] { return clock.load(); },
                                               .data = data,
                                               .others = std::move(others)});
  }
  // A controller made from a check made now, its plan reviewed.
  std::shared_ptr<MoveCheck> fresh(std::shared_ptr<OthersKeeper> others = nullptr) {
    const Report report(Scan(job).run());
    clock = report.checked + 1;
    auto made = make(report, std::move(others));
    EXPECT_TRUE(waitFor([&] { return made->reviewed(); }));
    return made;
  }
  // Sets the plan's steps to (from, to) pairs, keeping the first step's id.
  static void plan(MoveCheck& c, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<MoveCheck::Step> steps;
    for (const auto& [from, to] : pairs) {
      steps.push_back({.id = steps.empty() ? c.steps().front().id : from, .from = from, .to = to});
    }
    c.setSteps(std::move(steps));
  }
  static bool runs(MoveCheck& c) {
    if (!waitFor([&] { return c.reviewed(); })) return false;
    c.run();
    return c.checking();
  }
  static const MoveCheck::Done* doneOf(const MoveCheck& c) { return std::get_if<MoveCheck::Done>(&c.state()); }
  Paths lostLinks(const MoveCheck::Done& done) const {
    const auto cut = [&](const std::string& path) {
      return path.starts_with(disk.path() + "/") ? path.substr(disk.path().size() + 1) : path;
    };
    Paths out;
    for (const auto& found : done.lost.links) out.push_back(cut(found.project) + " " + cut(found.actual.value_or("-")));
    return out;
  }

  Background background{1};
  FakeDialogs dialogs;
  FolderBuilder disk;
  std::string job;
  std::string data;
  std::string archive;
  std::atomic<Date> clock{0};
};

// A new plan leaves the folder where it is, so it cannot be checked until it gets an
// address; a move into itself is refused the same way; the address is taken as the plan
// checks it.
TEST_F(MoveCheckTest, APlanWithAProblemIsNotChecked) {
  const auto c = fresh();
  ASSERT_EQ(c->steps().size(), 1u);
  EXPECT_EQ(c->steps().front().from, job);
  EXPECT_EQ(c->steps().front().to, job);
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));

  struct Case {
    std::string to;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {job, "Choose where \u201CJob\u201D goes."},
      {job + "/Sub", "\u201CJob\u201D can't move into itself."},
      {job + "/Sub/../Sub/", "\u201CJob\u201D can't move into itself."},  // standardized first
      {"Archive/Job", "Choose where \u201CJob\u201D goes."},                // not a full path
      {archive + "/Job/", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.to);
    plan(*c, {{job, test.to}});
    ASSERT_TRUE(waitFor([&] { return c->reviewed(); }));
    EXPECT_EQ(c->problem(), test.problem);
    if (test.problem) {
      c->run();
      EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
      EXPECT_FALSE(c->job());
    }
  }
  EXPECT_EQ(c->moves().pairs.front().to, archive + "/Job");
}

// Job moves into Archive: the project in Other that the index knows loses its file there;
// Job's own project links outside and loses nothing.
TEST_F(MoveCheckTest, AMoveThatBreaksLinksFromAnotherFolder) {
  premiere("Other/Uses.prproj", {"Job/Footage/a.mov", "Elsewhere/e.mov"});
  premiere("Other/Uses too.prproj", {"Job/Footage/a.mov"});
  index();
  const auto c = fresh();
  plan(*c, {{job, archive + "/Job"}});
  ASSERT_TRUE(runs(*c));
  ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
  const auto& done = *doneOf(*c);
  EXPECT_EQ(lostLinks(done), (Paths{"Other/Uses too.prproj Job/Footage/a.mov", "Other/Uses.prproj Job/Footage/a.mov"}));
  EXPECT_EQ(done.files, 1);  // one file, lost by two projects
  ASSERT_EQ(done.users.size(), 2u);
  EXPECT_EQ(done.users.front().id, disk / "Other/Uses too.prproj");
  ASSERT_TRUE(done.known);
  EXPECT_TRUE(done.known->searched);
  EXPECT_EQ(done.lost.projects, 1 + 3);
  EXPECT_EQ(done.lost.unread, 0);

  EXPECT_EQ(movePage::title(c->state()), "1 linked file would be lost.");
  EXPECT_EQ(movePage::subtitle(c->state(), clock), "4 projects checked. Other folders were searched today.");
  EXPECT_FALSE(movePage::offersOthers(c->state()));
  const auto lines = movePage::lines(done, c->steps(), {});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().name, "Projects that stay where they are");

  // Other moves into Archive too: its projects name the file by its full path, so they
  // lose it all the same, now among the projects that move.
  plan(*c, {{job, archive + "/Job"}, {disk / "Other", archive + "/Other"}});
  ASSERT_TRUE(runs(*c));
  ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
  EXPECT_EQ(lostLinks(*doneOf(*c)).size(), 2u);
  EXPECT_EQ(movePage::lines(*doneOf(*c), c->steps(), {}).front().name, "Projects that move");
}

// The index the application read is what every check works on while others.json stays
// the file it was read from; a store written since, through the application or not, is
// what the next check sees.
TEST_F(MoveCheckTest, ChecksShareTheIndexReadWhileItsStoreIsUnchanged) {
  premiere("Other/Uses.prproj", {"Job/Footage/a.mov"});
  index();
  const auto others = std::make_shared<OthersKeeper>(data + "/others.json");
  const auto held = others->from();
  const auto lostBy = [&] {
    const auto c = fresh(others);
    plan(*c, {{job, archive + "/Job"}});
    EXPECT_TRUE(runs(*c));
    EXPECT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
    return doneOf(*c) != nullptr ? lostLinks(*doneOf(*c)) : Paths{"no answer"};
  };

  EXPECT_EQ(lostBy(), Paths{"Other/Uses.prproj Job/Footage/a.mov"});
  EXPECT_EQ(others->from(), held);  // not read again

  // Searched again by someone else: the store is another file.
  premiere("Other/Uses too.prproj", {"Job/Footage/a.mov"});
  index();
  EXPECT_EQ(lostBy(), (Paths{"Other/Uses too.prproj Job/Footage/a.mov", "Other/Uses.prproj Job/Footage/a.mov"}));
  EXPECT_NE(others->from(), held);

  // Other no longer listed, through the application: what it wrote is what is checked.
  const auto written = others->change([&](Others& index) { index.remove(disk / "Other"); });
  EXPECT_EQ(lostBy(), Paths{});
  EXPECT_EQ(others->from(), written);
}

// What the page prepares while the user picks where the folders go serves every
// destination, and is made again when the index or the moving folders change: each
// answer is the one a check without preparation gives.
TEST_F(MoveCheckTest, WhatIsPreparedAnswersAsAFreshCheckDoes) {
  premiere("Other/Uses.prproj", {"Job/Footage/a.mov"});
  index();
  const auto others = std::make_shared<OthersKeeper>(data + "/others.json");
  const auto c = fresh(others);
  const auto lostBy = [&](const std::vector<std::pair<std::string, std::string>>& pairs) {
    plan(*c, pairs);
    background.waitForDone();  // the user takes a moment: the preparing ends
    EXPECT_TRUE(runs(*c));
    EXPECT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
    const auto unprepared = fresh();  // reads the index itself, prepares nothing
    plan(*unprepared, pairs);
    EXPECT_TRUE(runs(*unprepared));
    EXPECT_TRUE(waitFor([&] { return doneOf(*unprepared) != nullptr; }));
    if (doneOf(*c) == nullptr || doneOf(*unprepared) == nullptr) return Paths{"no answer"};
    EXPECT_EQ(doneOf(*c)->lost, doneOf(*unprepared)->lost);
    return lostLinks(*doneOf(*c));
  };

  EXPECT_EQ(lostBy({{job, archive + "/Job"}}), Paths{"Other/Uses.prproj Job/Footage/a.mov"});
  EXPECT_EQ(lostBy({{job, disk / "Job renamed"}}), Paths{"Other/Uses.prproj Job/Footage/a.mov"});
  // Searched again by someone else after the preparing: the new index is checked.
  premiere("Other/Uses too.prproj", {"Job/Footage/a.mov"});
  index();
  EXPECT_EQ(lostBy({{job, archive + "/Job"}}),
            (Paths{"Other/Uses too.prproj Job/Footage/a.mov", "Other/Uses.prproj Job/Footage/a.mov"}));
  // Other moves too: prepared again for both folders.
  EXPECT_EQ(lostBy({{job, archive + "/Job"}, {disk / "Other", archive + "/Other"}}).size(), 2u);
}

// Nothing links into Job from elsewhere: what the answer says depends on what the index
// has seen.
TEST_F(MoveCheckTest, AMoveThatBreaksNothing) {
  struct Case {
    const char* name;
    bool listed;
    bool damaged;
    const char* title;
    const char* subtitle;
    bool offersOthers;
  };
  const Case cases[] = {
      {"no other folder listed", false, false, "Nothing breaks in the folders checked.",
       "1 project checked. Other folders aren't searched yet, so projects elsewhere may lose files too.", true},
      {"every folder searched", true, false, "Nothing breaks.",
       "2 projects checked. Other folders were searched today.", false},
      {"a project there is damaged", true, true, "Nothing breaks in the projects that could be read.",
       "3 projects checked. Other folders were searched today. 1 project couldn't be read.", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.damaged) disk.file("Other/Damaged.prproj", "not a project");
    if (test.listed) index();
    const auto c = fresh();
    plan(*c, {{job, archive + "/Job"}});
    ASSERT_TRUE(runs(*c));
    ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
    EXPECT_EQ(doneOf(*c)->lost.links, std::vector<Scan::Found>{});
    EXPECT_EQ(doneOf(*c)->known.has_value(), test.listed);
    EXPECT_EQ(movePage::title(c->state()), test.title);
    EXPECT_EQ(movePage::subtitle(c->state(), clock), test.subtitle);
    EXPECT_EQ(movePage::offersOthers(c->state()), test.offersOthers);
    EXPECT_TRUE(movePage::lines(*doneOf(*c), c->steps(), {}).empty());
  }
}

// An equal plan keeps the answer; any change of it, a stop or a new check drops it, and a
// dropped check publishes nothing, not even its fresh scan.
TEST_F(MoveCheckTest, TheAnswerBelongsToThePlanShown) {
  const auto c = fresh();
  plan(*c, {{job, archive + "/Job"}});
  ASSERT_TRUE(runs(*c));
  ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
  c->setSteps(std::vector<MoveCheck::Step>(c->steps()));
  EXPECT_NE(doneOf(*c), nullptr);
  plan(*c, {{job, archive + "/Jo"}});
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
  // Asked before the new plan's problem is known, the check waits for it.
  EXPECT_FALSE(c->reviewed());
  c->run();
  EXPECT_FALSE(c->checking());
  ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
  // The same for a plan with a problem, which is then never checked.
  plan(*c, {{job, job + "/Jo"}});
  c->run();
  ASSERT_TRUE(waitFor([&] { return c->reviewed(); }));
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
  plan(*c, {{job, archive + "/Jo"}});

  // Stopped during a fresh check of the folder: the old scan and date stay.
  const auto scan = c->scan();
  const Date checked = c->checked();
  clock = checked + 61;
  ASSERT_TRUE(waitFor([&] { return c->reviewed(); }));
  testing::Blocker blocker(background);
  c->run();
  ASSERT_TRUE(c->checking());
  c->stop();
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
  blocker.release();
  testing::finishJobs(background);
  testing::runSteps();
  EXPECT_TRUE(std::holds_alternative<MoveCheck::Open>(c->state()));
  EXPECT_EQ(c->scan(), scan);
  EXPECT_EQ(c->checked(), checked);
}

// Within a minute of the folder's check the check reuses its scan and tells of no project;
// later it checks the folder again, names each project as it reads it, and keeps that scan.
TEST_F(MoveCheckTest, AnOldScanIsMadeAgainWithProgress) {
  premiere("Job/Grade.prproj", {"Job/Footage/a.mov"});
  for (const double age : {60.0, 61.0}) {
    SCOPED_TRACE(age);
    const auto c = fresh();
    const Date checked = c->checked();
    clock = checked + age;
    std::vector<std::string> names;
    QObject::connect(c.get(), &MoveCheck::changed, [&] {
      if (const auto* checking = std::get_if<MoveCheck::Checking>(&c->state())) {
        if (!checking->name.empty()) names.push_back(checking->name);
      }
    });
    plan(*c, {{job, archive + "/Job"}});
    ASSERT_TRUE(runs(*c));
    ASSERT_TRUE(waitFor([&] { return doneOf(*c) != nullptr; }));
    if (age <= 60) {
      EXPECT_EQ(names, Paths{});
      EXPECT_EQ(c->checked(), checked);
    } else {
      EXPECT_EQ(names, (Paths{"Edit.prproj", "Grade.prproj"}));
      EXPECT_EQ(c->checked(), checked + age);
    }
  }
}

// The folder chooser: a cancelled one changes nothing; "Choose…" keeps the folder's name
// under the chosen folder; "Add…" appends a folder that stays where it is until it gets an
// address of its own.
TEST_F(MoveCheckTest, FoldersArePickedWithTheChooser) {
  const auto c = fresh();
  const auto before = c->steps();
  c->add();
  c->choose(before.front().id);
  EXPECT_EQ(c->steps(), before);
  EXPECT_EQ(dialogs.asked, (std::vector<std::pair<std::string, std::string>>{
                               {"Add", "Choose another folder that moves too."},
                               {"Choose", "Choose the folder \u201CJob\u201D moves into."}}));

  dialogs.answer = "/Volumes/Archive";
  c->choose(before.front().id);
  EXPECT_EQ(c->steps().front().to, "/Volumes/Archive/Job");
  c->choose("no such step");
  EXPECT_EQ(dialogs.asked.size(), 3u);

  dialogs.answer = disk / "Other";
  c->add();
  ASSERT_EQ(c->steps().size(), 2u);
  EXPECT_EQ(c->steps().back().from, disk / "Other");
  EXPECT_EQ(c->steps().back().to, disk / "Other");
  EXPECT_NE(c->steps().back().id, c->steps().front().id);
  ASSERT_TRUE(waitFor([&] { return c->reviewed(); }));
  EXPECT_EQ(c->problem(), "Choose where \u201COther\u201D goes.");

  c->remove(c->steps().back().id);
  EXPECT_EQ(c->steps().size(), 1u);
  c->remove(c->steps().front().id);  // the plan keeps its folder
  EXPECT_EQ(c->steps().size(), 1u);
}

TEST(MoveAddress, IsStandardizedFromTwoCharacters) {
  Folders::setHome("/home/ann");
  struct Case {
    std::string typed;
    std::string address;
  };
  const Case cases[] = {
      {"/", "/"},
      {"~", "~"},
      {"", ""},
      {"/Volumes/Y/", "/Volumes/Y"},
      {"/Volumes//Y/./Z/../W", "/Volumes/Y/W"},
      {"~/Archive", "/home/ann/Archive"},
      {"Archive/", "Archive"},
  };
  for (const auto& test : cases) EXPECT_EQ(moving::address(test.typed), test.address) << test.typed;
  Folders::setHome(std::nullopt);
}

}  // namespace
}  // namespace vantrel
