#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stop_token>
#include <memory>
#include <utility>
#include <vector>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/collect/CollectPlanner.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Json.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Volumes.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::media;

// A whole plan as JSON with sorted keys and every path below the test's folder written
// relative to it, so that the expected file does not depend on where the test runs.
// Project sizes, free space and the bytes to write are left out: the stand-in projects
// hold absolute paths, and the drive is the machine's.
class PlanFile {
 public:
  explicit PlanFile(std::string base) : base_(std::move(base) + "/") {}

  json::Json of(const Collect& plan) const {
    json::Json out = json::Json::object();
    out["home"] = path(plan.home());
    out["copies"] = json::Json::array();
    for (const Collect::Copy& copy : plan.copies) {
      out["copies"].push_back({{"from", path(copy.from)}, {"to", path(copy.to)}, {"bytes", copy.bytes}});
    }
    out["projects"] = json::Json::array();
    for (const Collect::Project& project : plan.projects) {
      out["projects"].push_back({{"from", path(project.from)},
                                 {"to", path(project.to)},
                                 {"top", project.top},
                                 {"map", table(project.map)},
                                 {"aims", table(project.aims)},
                                 {"links", list(project.links)},
                                 {"lost", list(project.lost)}});
    }
    out["left"] = table(plan.left);
    out["asks"] = table(plan.asks);
    out["stops"] = list(plan.stops);
    out["online"] = list(plan.online);
    out["waiting"] = list(plan.waiting);
    out["frames"] = plan.frames;
    return out;
  }

 private:
  std::string path(const std::string& full) const { return full.starts_with(base_) ? full.substr(base_.size()) : full; }
  template <typename Map>
  json::Json table(const Map& map) const {
    json::Json out = json::Json::object();
    for (const auto& [key, value] : map) out[path(key)] = path(value);
    return out;
  }
  template <typename List>
  json::Json list(const List& items) const {
    json::Json out = json::Json::array();
    for (const std::string& item : items) out.push_back(path(item));
    return out;
  }

  std::string base_;
};

// A checked folder "Job" of three kinds of project whose files lie in "Src" beside it,
// collected into "Out": an After Effects comp that a Premiere edit also links, a model
// with its material library and texture, image sequences for Premiere and Cinema 4D, a
// clip that two projects share and an interview on another person's Mac.
class PlanOfAFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
    env.volumes = [](const std::string&) {
      VolumeFacts facts;
      facts.free = 1'000'000'000'000;
      facts.identity = "work";
      facts.name = "Work";
      return std::optional<VolumeFacts>(facts);
    };
    in.emplace(env);
  }
  void TearDown() override {
    in.reset();
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  // The folder, its check and the ticked projects.
  std::pair<Scan::Result, std::vector<std::string>> makeFolder() {
    const std::string src = disk.folder("Src");
    disk.file("Src/clip.mov", "clip bytes");
    for (const char* frame : {"shots/sh_0001.png", "shots/sh_0002.png", "shots/sh_0003.png"}) {
      disk.file(std::string("Src/") + frame, "shot frame");
    }
    for (const char* frame : {"render/frame_001.png", "render/frame_002.png"}) {
      disk.file(std::string("Src/") + frame, "render frame");
    }
    disk.file("Src/tex/wood.jpg", "wood grain");
    disk.file("Src/Models/chair.obj", "mtllib chair.mtl\nusemtl seat\n");
    disk.file("Src/Models/chair.mtl", "newmtl seat\nmap_Kd maps/seat.png\n");
    disk.file("Src/Models/maps/seat.png", "seat texture");

    const std::string root = disk.folder("Job");
    const std::string comp =
        disk.project("Job/Comp/Main.aep", {media(src + "/Models/chair.obj"), media(src + "/clip.mov")});
    const std::string scene =
        disk.project("Job/3D/Scene.c4d", {media(src + "/tex/wood.jpg"), media(src + "/render/frame_001.png")});
    const std::string edit = disk.project("Job/Edit/Cut.prproj", {
                                                                     media(src + "/clip.mov"),
                                                                     media(src + "/shots/sh_0001.png"),
                                                                     media("/Users/bob/Footage/interview.mov"),
                                                                     media(comp),
                                                                 });
    // The comp is the older of the two planned before Premiere.
    disk.modified("Job/Comp/Main.aep", 1'000'000).modified("Job/3D/Scene.c4d", 2'000'000);

    return {Scan(root).run(), {edit, scene, comp}};
  }

  testing::StandInFormats formats{{"prproj", "aep", "c4d"}};
  testing::FolderBuilder disk;
  Env env;  // the test thread's while a test runs: its drives are one large "Work"
  std::optional<Env::Use> in;
};

// The plan as PlanFile writes it, with the books the run reads beside it: the same
// folder must give the same plan however many threads make it. The free space is left
// out: the machine's drive changes under the test.
json::Json wholePlan(const Collect& plan, const std::string& base) {
  json::Json out = PlanFile(base).of(plan);
  out["moving"] = plan.moving;
  for (const Collect::Read& read : plan.read) {
    out["read"].push_back(
        {{"from", read.from}, {"links", std::vector<std::string>(read.links.begin(), read.links.end())}});
  }
  for (const auto& [key, then] : plan.runsThen) out["runsThen"][key] = {then.at, then.names, then.f.has_value()};
  for (const auto& [from, to] : plan.alike) out["alike"].push_back({from, to});
  out["lacks"] = plan.lacks;
  out["fixed"] = plan.fixed;
  out["spots"] = plan.spots;
  out["placed"] = std::map<std::string, std::string>(plan.placed.begin(), plan.placed.end());
  out["taken"] = std::map<std::string, std::string>(plan.taken.begin(), plan.taken.end());
  return out;
}

// Plans with `threads` threads (0: one per core, as normal).
Collect planOn(unsigned threads, const Scan::Result& scan, const std::vector<std::string>& ticked,
               const Collect::Options& options) {
  return CollectPlanner::make(scan, ticked, options, {.threads = threads});
}

TEST_F(PlanOfAFolder, MatchesTheExpectedPlan) {
  const auto [scan, ticked] = makeFolder();
  Collect::Options options;
  options.folder = disk.folder("Out");
  const Collect plan(scan, ticked, options);

  const json::Json got = PlanFile(disk.path()).of(plan);
  const std::string expected =
      testing::readText(std::string(VANTREL_TESTS_DIR) + "/core/collect/data/plan_of_a_folder.json");
  EXPECT_EQ(got, json::parse(expected)) << got.dump(2);
}

TEST_F(PlanOfAFolder, IsTheSameOnOneThreadOrMany) {
  const auto [scan, ticked] = makeFolder();
  for (const bool beside : {false, true}) {
    Collect::Options options;
    if (!beside) options.folder = disk.folder("Out");
    const json::Json alone = wholePlan(planOn(1, scan, ticked, options), disk.path());
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(::testing::Message() << "beside " << beside << ", " << threads << " threads");
      Collect::Options fresh = options;
      fresh.tree = std::make_shared<Collect::Tree>();
      EXPECT_EQ(wholePlan(planOn(threads, scan, ticked, fresh), disk.path()), alone);
    }
  }
}

// Each speed device of the planner only changes how fast the plan is made, never what
// it holds: with any one of them off the plan is the same, on one thread or several.
TEST_F(PlanOfAFolder, IsTheSameWithEachSpeedDeviceOff) {
  const auto [scan, ticked] = makeFolder();
  for (const bool beside : {false, true}) {
    Collect::Options options;
    if (!beside) options.folder = disk.folder("Out");
    const json::Json normal = wholePlan(planOn(1, scan, ticked, options), disk.path());
    const std::pair<const char*, PlannerSpeed> offs[] = {
        {"early answers", {.earlyAnswers = false}},
        {"helpers while planning", {.helpersWhilePlanning = false}},
    };
    for (const auto& [name, off] : offs) {
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "beside " << beside << ", " << name << " off, " << threads << " threads");
        Collect::Options fresh = options;
        fresh.tree = std::make_shared<Collect::Tree>();
        PlannerSpeed speed = off;
        speed.threads = threads;
        EXPECT_EQ(wholePlan(CollectPlanner::make(scan, ticked, fresh, speed), disk.path()), normal);
      }
    }
  }
}

// A link to a file placed already is answered before its clash check, which is made
// once the planning is done. Here a model's texture takes the still's name in the media
// folder after the second edit took the still again: the fourth must get the still
// under a new name, as when each link is planned in turn.
TEST_F(PlanOfAFolder, AnEarlyAnswerThatWouldClashIsPlannedAgain) {
  disk.file("Src/seat.png", "a still");
  disk.file("Src/Models/chair.obj", "mtllib chair.mtl\nusemtl seat\n");
  disk.file("Src/Models/chair.mtl", "newmtl seat\nmap_Kd maps/seat.png\n");
  disk.file("Src/Models/maps/seat.png", "seat texture");
  const std::string src = disk.path() + "/Src";
  const std::string root = disk.folder("Job");
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"A.prproj", "seat.png"}, {"B.prproj", "seat.png"}, {"C.prproj", "Models/chair.obj"}, {"D.prproj", "seat.png"}};
  std::vector<std::string> ticked;
  for (const auto& [name, link] : edits) {
    ticked.push_back(disk.project("Job/Edit/" + name, {media(src + "/" + link)}));
    disk.modified("Job/Edit/" + name, 1'000'000 * static_cast<std::int64_t>(ticked.size()));
  }
  const Scan::Result scan = Scan(root).run();
  Collect::Options options;
  options.folder = disk.folder("Out");

  const Collect inTurn = CollectPlanner::make(scan, ticked, options, {.earlyAnswers = false});
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    Collect::Options fresh = options;
    fresh.tree = std::make_shared<Collect::Tree>();
    const Collect plan = planOn(threads, scan, ticked, fresh);
    EXPECT_EQ(wholePlan(plan, disk.path()), wholePlan(inTurn, disk.path()));
    ASSERT_EQ(plan.projects.size(), 4u);
    const auto& second = std::ranges::find(plan.projects, ticked[1], &Collect::Project::from)->map;
    const auto& fourth = std::ranges::find(plan.projects, ticked[3], &Collect::Project::from)->map;
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_TRUE(second.begin()->second.ends_with("/seat.png")) << second.begin()->second;
    EXPECT_TRUE(fourth.begin()->second.ends_with("/seat 2.png")) << fourth.begin()->second;
  }
}

// Next to the projects, a link to a file placed already in the media folder takes that
// place again only while no other file of its name could be opened in its stead: here a
// second clip of the same name goes into the edits' media folder between the first and
// the third edit, and a still's name lies elsewhere in the edits' folder from the start,
// as does the file itself that the third edit links inside the folder.
TEST_F(PlanOfAFolder, BesideTheProjectsAPlaceIsTakenAgainOnlyWithoutAClash) {
  disk.file("Src/a/clip.mov", "first clip");
  disk.file("Src/b/clip.mov", "second clip");
  disk.file("Src/still.png", "a still");
  disk.file("Job/Edit/Old/still.png", "another still");
  disk.file("Job/Edit/inside.mov", "inside");
  const std::string src = disk.path() + "/Src";
  const std::string root = disk.folder("Job");
  std::vector<std::string> ticked;
  const std::vector<std::pair<std::string, std::vector<std::string>>> edits = {
      {"Edit/A.prproj", {src + "/a/clip.mov", src + "/still.png"}},
      {"Edit/B.prproj", {src + "/b/clip.mov", src + "/a/clip.mov"}},
      {"Edit/C.prproj", {src + "/a/clip.mov", src + "/still.png", root + "/Edit/inside.mov"}},
      {"Other/D.prproj", {src + "/a/clip.mov", src + "/still.png"}},
  };
  for (const auto& [name, paths] : edits) {
    std::vector<Link> links;
    for (const std::string& path : paths) links.push_back(media(path));
    ticked.push_back(disk.project("Job/" + name, links));
    disk.modified("Job/" + name, 1'000'000 * static_cast<std::int64_t>(ticked.size()));
  }
  const Scan::Result scan = Scan(root).run();
  const Collect plan(scan, ticked, Collect::Options{});

  ASSERT_TRUE(plan.stops.empty()) << plan.stops.front();
  std::map<std::string, std::map<std::string, std::string>> maps;
  for (const Collect::Project& project : plan.projects) {
    for (const auto& [from, to] : project.map) {
      maps[PathParts::of(project.from).name][from.substr(disk.path().size() + 1)] = to.substr(root.size() + 1);
    }
  }
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"A.prproj", {{"Src/a/clip.mov", "Edit/(Footage)/a/clip.mov"}, {"Src/still.png", "Edit/(Footage)/Src/still 2.png"}}},
      {"B.prproj", {{"Src/b/clip.mov", "Edit/(Footage)/b/clip 2.mov"}, {"Src/a/clip.mov", "Edit/(Footage)/a/clip.mov"}}},
      {"C.prproj",
       {{"Job/Edit/inside.mov", "Edit/(Footage)/Edit/inside 2.mov"},
        {"Src/a/clip.mov", "Edit/(Footage)/a/clip.mov"},
        {"Src/still.png", "Edit/(Footage)/Src/still 2.png"}}},
      {"D.prproj", {{"Src/a/clip.mov", "Other/(Footage)/a/clip.mov"}, {"Src/still.png", "Other/(Footage)/Src/still.png"}}},
  };
  EXPECT_EQ(maps, expected);
  const json::Json alone = wholePlan(planOn(1, scan, ticked, Collect::Options{}), disk.path());
  EXPECT_EQ(wholePlan(plan, disk.path()), alone);
}

// Next to the projects an After Effects project shares its folder's media folder with a
// Premiere project but has no area to keep clear: the still it places there first may
// not be taken again by the Premiere project, whose folder holds another still of that
// name. The early answer that takes it again is found wrong once the planning is done.
TEST_F(PlanOfAFolder, BesideTheProjectsAnEarlyAnswerMeetsTheFolderItself) {
  disk.file("Src/still.png", "a still");
  disk.file("Job/Edit/Old/still.png", "another still");
  const std::string src = disk.path() + "/Src";
  const std::string root = disk.folder("Job");
  const std::vector<std::string> ticked = {disk.project("Job/Edit/A.aep", {media(src + "/still.png")}),
                                           disk.project("Job/Edit/B.prproj", {media(src + "/still.png")})};
  const Scan::Result scan = Scan(root).run();

  const Collect inTurn = CollectPlanner::make(scan, ticked, {}, {.earlyAnswers = false});
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    const Collect plan = planOn(threads, scan, ticked, {});
    EXPECT_EQ(wholePlan(plan, disk.path()), wholePlan(inTurn, disk.path()));
    std::map<std::string, std::string> to;
    for (const Collect::Project& project : plan.projects) {
      ASSERT_EQ(project.map.size(), 1u);
      to[PathParts::of(project.from).name] = project.map.begin()->second.substr(root.size() + 1);
    }
    EXPECT_EQ(to, (std::map<std::string, std::string>{{"A.aep", "Edit/(Footage)/Src/still.png"},
                                                      {"B.prproj", "Edit/(Footage)/Src/still 2.png"}}));
  }
}

// A Premiere project whose extension is written in capitals, next to it: its links are
// placed in the order the planner has always given them there (a family's frames before
// a lone still of the same name), whose first placing keeps the plain name.
TEST_F(PlanOfAFolder, BesideTheProjectsACapitalPremiereExtensionKeepsItsLinkOrder) {
  disk.file("Src/b/shot_0001.png", "a lone still");
  disk.file("Src/a/shot_0001.png", "frame one");
  disk.file("Src/a/shot_0002.png", "frame two");
  const std::string src = disk.path() + "/Src";
  const std::string root = disk.folder("Job");
  const std::string edit =
      disk.project("Job/Edit/Cut.PRPROJ", {media(src + "/b/shot_0001.png"), media(src + "/a/shot_0001.png")});
  const Scan::Result scan = Scan(root).run();
  const Collect plan(scan, {edit}, Collect::Options{});

  std::map<std::string, std::string> map;
  for (const Collect::Project& project : plan.projects) {
    for (const auto& [from, to] : project.map) map[from.substr(src.size() + 1)] = to.substr(root.size() + 1);
  }
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a/shot_0001.png", "Edit/(Footage)/a/shot_0001.png"},
                                                     {"b/shot_0001.png", "Edit/(Footage)/b/shot_0001 2.png"}}));
}

// What each project would copy alone, each planned on its own as the page once did.
std::vector<Collect::Count> countsAlone(const Scan::Result& scan, const std::vector<std::string>& projects,
                                        const Collect::Options& options) {
  std::vector<Collect::Count> out;
  for (const std::string& project : projects) {
    Collect::Options fresh = options;
    fresh.tree = std::make_shared<Collect::Tree>();
    const Collect alone(scan, {project}, fresh);
    out.push_back({static_cast<std::int64_t>(alone.copies.size()), alone.bytes()});
  }
  return out;
}

// The counts made from one shared planning are those of each project planned alone, with
// a copy of the clip lying in the edit's media folder already (so it is not copied again)
// and without project copies, on one thread or several.
TEST_F(PlanOfAFolder, CountsAreThoseOfEachProjectAlone) {
  const auto [scan, ticked] = makeFolder();
  disk.file("Job/Edit/(Footage)/clip.mov", "clip bytes");
  for (const bool beside : {false, true}) {
    for (const bool copies : {true, false}) {
      Collect::Options options;
      if (!beside) options.folder = disk.folder("Out");
      options.projectCopies = copies;
      const std::vector<Collect::Count> alone = countsAlone(scan, ticked, options);
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message()
                     << "beside " << beside << ", copies " << copies << ", " << threads << " threads");
        Collect::Options fresh = options;
        fresh.tree = std::make_shared<Collect::Tree>();
        EXPECT_EQ(Collect::counts(scan, ticked, fresh, threads), alone);
      }
    }
  }
}

// One options value lets its plannings share what they learn of the check while one of
// them holds it, as the Collect page's plan and counts do: held for only some of the
// projects, for the other place of the copies or for another check, it is learnt anew,
// and every plan and count is the one made with options of its own.
TEST_F(PlanOfAFolder, PlansSharingTheirOptionsAreThoseMadeAlone) {
  const auto [scan, ticked] = makeFolder();
  const Scan::Result part = Scan(disk.path() + "/Job/Edit").run();
  const std::vector<std::string> first = {ticked.front()};
  struct Held {
    const char* what;
    const Scan::Result* scan;
    const std::vector<std::string>* projects;
    bool otherPlace;
  };
  const std::vector<Held> cases = {
      {"nothing", nullptr, nullptr, false},
      {"every project", &scan, &ticked, false},
      {"one project", &scan, &first, false},
      {"the other place", &scan, &ticked, true},
      {"another check", &part, &part.projects, false},
  };
  for (const bool beside : {false, true}) {
    Collect::Options alone;
    if (!beside) alone.folder = disk.folder("Out");
    const json::Json plan = wholePlan(planOn(0, scan, ticked, alone), disk.path());
    Collect::Options countedAlone = alone;
    countedAlone.tree = std::make_shared<Collect::Tree>();
    countedAlone.learning = std::make_shared<Collect::Learning>();
    const std::vector<Collect::Count> counts = Collect::counts(scan, ticked, countedAlone);
    for (const Held& held : cases) {
      SCOPED_TRACE(::testing::Message() << "beside " << beside << ", held for " << held.what);
      Collect::Options options;
      if (!beside) options.folder = disk.folder("Out");
      Collect::Options holder = options;
      if (held.otherPlace) holder.folder = beside ? std::optional<std::string>(disk.folder("Out")) : std::nullopt;
      const auto learnt = held.scan ? CollectPlanner::learntFor(*held.scan, *held.projects, holder, 2) : nullptr;
      EXPECT_EQ(wholePlan(planOn(0, scan, ticked, options), disk.path()), plan);
      Collect::Options counted = options;
      counted.tree = std::make_shared<Collect::Tree>();
      EXPECT_EQ(Collect::counts(scan, ticked, counted), counts);
    }
  }
}

// Next to the projects most counts are told without planning: each plain file a project
// reaches is one copy of its size. Every project here that breaks one of that rule's
// conditions is planned instead, and all the counts are those of each project alone.
TEST_F(PlanOfAFolder, CountsToldWithoutPlanningAreThoseOfEachProjectAlone) {
  const std::string src = disk.folder("Src");
  const std::string clip = disk.file("Src/a/clip.mov", "clip bytes");
  const std::string twin = disk.file("Src/b/clip.mov", "other clip bytes");
  const std::string wood = disk.file("Src/wood.jpg", "wood grain");
  const std::string frame = disk.file("Src/shots/sh_0001.png", "shot frame");
  disk.file("Src/shots/sh_0002.png", "shot frame");
  const std::string model = disk.file("Src/chair.obj", "mtllib chair.mtl\n");
  disk.file("Src/chair.mtl", "newmtl seat\n");
  const std::string root = disk.folder("Job");
  const std::string inside = disk.file("Job/Plain/inside.mov", "inside bytes");
  struct Case {
    const char* name;
    std::string project;
    bool told;
  };
  const std::vector<Case> cases = {
      // Two links to one clip, one to a file that is gone, and one inside the folder by
      // its absolute path (which a move would break, so it is copied too).
      {"plain", disk.project("Job/Plain/Cut.prproj", {media(clip), media(clip), media(wood), media(src + "/gone.mov"),
                                                     media(inside)}),
       true},
      {"no links", disk.project("Job/Empty/Cut.prproj", {}), true},
      {"an After Effects comp", disk.project("Job/Comp/Main.aep", {media(wood)}), true},
      {"two files of one name", disk.project("Job/Twins/Cut.prproj", {media(clip), media(twin)}), false},
      {"a frame of a family", disk.project("Job/Shots/Cut.prproj", {media(frame)}), false},
      {"a model with sidecars", disk.project("Job/Model/Main.aep", {media(model)}), false},
      {"a linked project", disk.project("Job/Nest/Cut.prproj", {media(root + "/Comp/Main.aep")}), false},
      {"a linked folder", disk.project("Job/Folder/Cut.prproj", {media(src + "/a")}), false},
      {"a media folder on the disk", disk.project("Job/Again/Cut.prproj", {media(clip)}), false},
      {"a Cinema 4D scene", disk.project("Job/3D/Scene.c4d", {media(wood)}), false},
  };
  disk.file("Job/Again/(Footage)/a/clip.mov", "clip bytes");
  const Scan::Result scan = Scan(root).run();
  std::vector<std::string> projects;
  for (const Case& each : cases) projects.push_back(each.project);

  for (const bool copies : {true, false}) {
    Collect::Options options;
    options.projectCopies = copies;
    const auto learnt = CollectPlanner::learntFor(scan, projects, options, 2);
    for (const Case& each : cases) {
      EXPECT_EQ(CollectPlanner::quickCount(each.project, options, *learnt).has_value(), each.told) << each.name;
    }
    Collect::Options handedOff = options;
    handedOff.folder = disk.folder("Out");
    EXPECT_FALSE(CollectPlanner::quickCount(cases.front().project, handedOff, *learnt));

    SCOPED_TRACE(::testing::Message() << "copies " << copies);
    Collect::Options fresh = options;
    fresh.tree = std::make_shared<Collect::Tree>();
    const std::vector<Collect::Count> counted = Collect::counts(scan, projects, fresh, 3);
    EXPECT_EQ(counted, countsAlone(scan, projects, options));
    EXPECT_EQ(counted.front().files, 3);
  }
}

TEST_F(PlanOfAFolder, CountsLetTheCancellationThrough) {
  const auto [scan, ticked] = makeFolder();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Collect::counts(scan, ticked, Collect::Options{}, 1, stop.get_token()), Cancelled);
  EXPECT_TRUE(Collect::counts(scan, {}, Collect::Options{}, 1, stop.get_token()).empty());
}

// Many Premiere projects over shared reels, some links missing: what the threads share
// out (families, the files' facts, the records, the drive checks) is put together the same.
TEST(PlanOfManyProjects, IsTheSameOnOneThreadOrMany) {
  const auto folder =
      testing::CheckFolder::make({.projects = 40, .links = 30, .reels = 4, .clipsPerReel = 25, .missingPercent = 20});
  const Scan::Result scan = Scan(folder->root).run();
  const std::vector<std::string> ticked = Collect::ready(scan, Collect::HandOff::yes);
  ASSERT_EQ(ticked.size(), 40u);
  for (const bool beside : {false, true}) {
    Collect::Options options;
    if (!beside) options.folder = folder->disk.folder("Out");
    const Collect one = planOn(1, scan, ticked, options);
    EXPECT_EQ(one.projects.size(), 40u);
    // Next to the projects, the links inside the folder stay where they are.
    EXPECT_EQ(one.copies.empty(), beside);
    const json::Json alone = wholePlan(one, folder->root);
    for (const unsigned threads : {2u, 5u, 16u}) {
      SCOPED_TRACE(::testing::Message() << "beside " << beside << ", " << threads << " threads");
      Collect::Options fresh = options;
      fresh.tree = std::make_shared<Collect::Tree>();
      EXPECT_EQ(wholePlan(planOn(threads, scan, ticked, fresh), folder->root), alone);
    }
  }
}

// Without an earlier collect beside them their counts are told without planning, checked
// beside the footage (every link reaches out) or above it (the links that find their
// files by a relative path stay where they are), and match those of each project alone.
TEST(PlanOfManyProjects, CountsToldWithoutPlanningAreThoseOfEachProjectAlone) {
  const auto folder =
      testing::CheckFolder::make({.projects = 40, .links = 30, .reels = 4, .clipsPerReel = 25, .missingPercent = 20});
  for (const std::string& root : {folder->root + "/Projects", folder->root}) {
    SCOPED_TRACE(root);
    const Scan::Result scan = Scan(root).run();
    const std::vector<std::string> ticked = Collect::ready(scan, Collect::HandOff::yes);
    ASSERT_EQ(ticked.size(), 40u);
    const auto learnt = CollectPlanner::learntFor(scan, ticked, {}, 2);
    for (const std::string& project : ticked) EXPECT_TRUE(CollectPlanner::quickCount(project, {}, *learnt));
    EXPECT_EQ(Collect::counts(scan, ticked, {}, 4), countsAlone(scan, ticked, {}));
  }
}

// Their counts match those of each project alone, and the media folder they share is
// listed once for all of them.
TEST(PlanOfManyProjects, CountsAreThoseOfEachProjectAlone) {
  const auto folder =
      testing::CheckFolder::make({.projects = 40, .links = 30, .reels = 4, .clipsPerReel = 25, .missingPercent = 20});
  // An earlier collect left some reels' clips beside the projects.
  for (int clip = 0; clip < 30; ++clip) {
    const std::string path = testing::CheckFolder::clipPath(clip, {.reels = 4, .clipsPerReel = 25});
    folder->disk.file("Job/Projects/(Footage)/" + PathParts::of(path).name, "other bytes");
  }
  // Checked beside the footage, as the Collect page's benchmark does: every link reaches out.
  const Scan::Result scan = Scan(folder->root + "/Projects").run();
  const std::vector<std::string> ticked = Collect::ready(scan, Collect::HandOff::yes);
  ASSERT_EQ(ticked.size(), 40u);
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "beside " << beside);
    Collect::Options options;
    if (!beside) options.folder = folder->disk.folder("Out");
    const std::vector<Collect::Count> alone = countsAlone(scan, ticked, options);
    std::map<std::string, int> listed;
    Collect::watchListingsForTesting([&listed](const std::string& path) { ++listed[path]; });
    Collect::Options fresh = options;
    fresh.tree = std::make_shared<Collect::Tree>();
    const std::vector<Collect::Count> counted = Collect::counts(scan, ticked, fresh, 4);
    Collect::watchListingsForTesting({});
    EXPECT_EQ(counted, alone);
    for (const auto& [path, times] : listed) EXPECT_EQ(times, 1) << path;
  }
}

}  // namespace
}  // namespace vantrel
