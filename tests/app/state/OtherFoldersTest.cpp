#include "app/state/OtherFolders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/CanonicalPath.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::GateAwake;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

// 10 March 2026 (a day without a clock change in the tests' zone) at `hour`:30 local
// time, moved by `days`.
Date localAt(int hour, int days = 0) {
  const QDateTime moment(QDate(2026, 3, 10).addDays(days), QTime(hour, 30), Qt::LocalTime);
  return dateFromUnix(static_cast<double>(moment.toSecsSinceEpoch()));
}

TEST(OtherFoldersNight, HoursInsideAndOutsideTheWindow) {
  struct Case {
    int from, to;
    std::vector<int> inside, outside;
  };
  const Case cases[] = {
      {20, 6, {20, 23, 0, 5}, {6, 12, 19}},  // the defaults: across midnight
      {22, 2, {22, 23, 0, 1}, {2, 21}},
      {1, 5, {1, 2, 3, 4}, {0, 5, 23}},
      {20, 20, {0, 6, 12, 19, 20, 23}, {}},  // equal hours: the whole day
  };
  for (const auto& c : cases) {
    for (const int hour : c.inside) {
      EXPECT_TRUE(OtherFolders::inNight(localAt(hour), c.from, c.to)) << c.from << "-" << c.to << " at " << hour;
    }
    for (const int hour : c.outside) {
      EXPECT_FALSE(OtherFolders::inNight(localAt(hour), c.from, c.to)) << c.from << "-" << c.to << " at " << hour;
    }
  }
}

TEST(OtherFoldersHourLabel, TwelveHourClock) {
  const std::pair<int, const char*> cases[] = {{0, "12 AM"}, {9, "9 AM"}, {11, "11 AM"},
                                                {12, "12 PM"}, {13, "1 PM"},  {23, "11 PM"}};
  for (const auto& [hour, label] : cases) EXPECT_EQ(hourLabel(hour), QString::fromUtf8(label)) << hour;
}

class OtherFoldersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    awake->open();
    folders.reset();
    background.reset();
  }

  std::string store() const { return disk / "data/others.json"; }

  // Lists `paths` in the store before the controller reads it.
  void list(const std::vector<std::string>& paths) {
    std::filesystem::create_directories(disk / "data");
    Others::change(store(), [&](Others& index) {
      for (const auto& path : paths) index.add(path);
    });
  }

  // A controller over the test's store, once it has read it.
  OtherFolders& open(std::shared_ptr<OthersKeeper> others = nullptr) {
    folders = std::make_unique<OtherFolders>(*background, store(),
                                             OtherFolders::Services{.defaults = defaults,
                                                                    .others = std::move(others),
                                                                    .awake = [this] { return awake; },
                                                                    .clock = [this] { return clock; }});
    folders->changed = [this] { ++changes; };
    EXPECT_TRUE(waitFor([&] { return folders->loaded(); }));
    return *folders;
  }

  bool idle() const { return !folders->now(); }

  TempDir disk;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  Date clock = localAt(21);
  int changes = 0;
  std::unique_ptr<Background> background = std::make_unique<Background>();
  std::unique_ptr<OtherFolders> folders;
};

TEST_F(OtherFoldersTest, NightSettingsComeFromTheSettingsAndAreWrittenBack) {
  OtherFolders& fresh = open();
  EXPECT_TRUE(fresh.night());
  EXPECT_EQ(fresh.from(), 20);
  EXPECT_EQ(fresh.to(), 6);
  fresh.setNight(false);
  fresh.setFrom(22);
  fresh.setTo(3);

  open();  // a later run
  EXPECT_FALSE(folders->night());
  EXPECT_EQ(folders->from(), 22);
  EXPECT_EQ(folders->to(), 3);

  // As the settings file keeps them: text, some of it edited by hand.
  defaults->setValue("night", "yes");
  defaults->setValue("nightFrom", "7");
  defaults->setValue("nightTo", "4.5");
  open();
  EXPECT_TRUE(folders->night());
  EXPECT_EQ(folders->from(), 7);
  EXPECT_EQ(folders->to(), 6);
}

TEST_F(OtherFoldersTest, NightSearchStartsInsideTheWindowOncePerNight) {
  list({projectFolder(disk, "Work", 3)});
  OtherFolders& o = open();
  ASSERT_EQ(o.rows().size(), 1u);
  EXPECT_EQ(o.rows()[0].projects, 0);
  EXPECT_FALSE(o.searched());

  o.tick(localAt(12));  // outside the night
  EXPECT_TRUE(idle());
  o.setNight(false);
  o.tick(localAt(21));  // inside, but the night search is off
  EXPECT_TRUE(idle());
  o.setNight(true);

  clock = localAt(21);
  o.tick(localAt(21));
  ASSERT_TRUE(o.now());
  EXPECT_EQ(*o.now(), OtherFolders::Now{});
  EXPECT_TRUE(o.byNight());
  EXPECT_EQ(o.tried(), localAt(21));
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(o.projectCount(), 3);
  EXPECT_EQ(o.rows()[0].projects, 3);
  ASSERT_TRUE(o.searched());
  EXPECT_EQ(changes, 1);

  // The same night, hours later: searched recently enough.
  o.tick(*o.searched() + 3 * 3600);
  EXPECT_TRUE(idle());
  // Twenty hours after the search is not enough; a second more is.
  o.setFrom(0);
  o.setTo(0);  // every hour is night, wherever the search's own stamp falls
  o.tick(*o.searched() + OtherFolders::kFresh);
  EXPECT_TRUE(idle());
  o.tick(*o.searched() + OtherFolders::kFresh + 1);
  EXPECT_TRUE(o.now());
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(changes, 2);
}

TEST_F(OtherFoldersTest, NightSearchRetriesOnlyTwoHoursAfterItsLastStart) {
  list({projectFolder(disk, "Work", 2)});
  OtherFolders& o = open();
  awake->gate();
  clock = localAt(23);
  o.tick(localAt(23));
  ASSERT_TRUE(o.now());
  // Morning comes while it runs: the night search stops, having finished nothing.
  o.tick(localAt(7, 1));
  awake->open();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_FALSE(o.searched());

  o.setFrom(5);
  o.setTo(5);
  o.tick(localAt(23) + OtherFolders::kRetry);
  EXPECT_TRUE(idle());
  o.tick(localAt(23) + OtherFolders::kRetry + 1);
  EXPECT_TRUE(o.now());
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_TRUE(o.searched());
}

TEST_F(OtherFoldersTest, TurningTheNightOffStopsOnlyANightSearch) {
  list({projectFolder(disk, "Work", 2)});
  OtherFolders& o = open();

  awake->gate();
  o.tick(localAt(22));
  ASSERT_TRUE(o.now());
  o.setNight(false);
  EXPECT_EQ(defaults->value("night"), QVariant(false));
  awake->open();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_FALSE(o.searched()) << "the stopped search stamps nothing";

  awake->gate();
  o.search(OtherFolders::Kind::byHand);
  ASSERT_TRUE(o.now());
  EXPECT_FALSE(o.byNight());
  o.setNight(true);
  o.setNight(false);
  o.tick(localAt(12));  // outside the night: a search by hand goes on
  o.search(OtherFolders::Kind::byHand);  // one already runs
  awake->open();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_TRUE(o.searched());
  EXPECT_EQ(awake->reasons(), std::vector<std::string>(2, "Reading projects in other folders"));
}

TEST_F(OtherFoldersTest, SearchByHandPublishesItsProgress) {
  const std::string work = projectFolder(disk, "Work", 12);
  list({work});
  OtherFolders& o = open();
  std::vector<std::optional<OtherFolders::Now>> seen;
  QObject::connect(&o, &OtherFolders::published, &o, [&] {
    if (seen.empty() || seen.back() != o.now()) seen.push_back(o.now());
  });

  o.search(OtherFolders::Kind::byHand);
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), OtherFolders::Now{});
  // The first step of a search always arrives, with the first project's name.
  ASSERT_TRUE(seen[1]);
  EXPECT_EQ(seen[1]->count, 1);
  EXPECT_FALSE(seen[1]->name.empty());
  EXPECT_FALSE(seen.back());
  EXPECT_EQ(o.projectCount(), 12);
  EXPECT_EQ(o.unread(), 0);
  EXPECT_EQ(changes, 1);
  // Nothing listed: nothing to search.
  o.remove(o.rows()[0].id);
  ASSERT_TRUE(waitFor([&] { return o.rows().empty(); }));
  o.search(OtherFolders::Kind::byHand);
  o.tick(localAt(22, 3));
  EXPECT_TRUE(idle());
  EXPECT_EQ(o.projectCount(), 0);
}

// The controller reads and writes the store through the keeper the application shares:
// what the keeper holds after the first read, an edit and a search is what a fresh read
// of the store gives.
TEST_F(OtherFoldersTest, TheIndexItReadsAndWritesIsHeldForEveryReader) {
  const std::string work = projectFolder(disk, "Work", 3);
  list({});
  const auto others = std::make_shared<OthersKeeper>(store());
  OtherFolders& o = open(others);
  const auto read = others->from();
  EXPECT_EQ(*read, Others::from(store()));
  EXPECT_EQ(others->from(), read);

  o.add(work);
  ASSERT_TRUE(waitFor([&] { return changes == 1; }));
  const auto added = others->from();
  EXPECT_NE(added, read);
  EXPECT_EQ(*added, Others::from(store()));
  EXPECT_EQ(added->folders.size(), 1u);

  o.search(OtherFolders::Kind::byHand);
  ASSERT_TRUE(waitFor([&] { return idle() && changes == 2; }));
  const auto searched = others->from();
  EXPECT_EQ(*searched, Others::from(store()));
  EXPECT_EQ(searched->projects.size(), 3u);
  EXPECT_EQ(o.projectCount(), 3);
}

TEST_F(OtherFoldersTest, EditsKeepTheStoreReadableByTheCore) {
  const std::string a = projectFolder(disk, "Jobs/A", 2);
  const std::string b = projectFolder(disk, "Jobs/B", 1);
  OtherFolders& o = open();
  EXPECT_TRUE(o.rows().empty());

  o.add(a);
  o.add(b);
  ASSERT_TRUE(waitFor([&] { return changes == 2; }));
  auto stored = Others::load(store());
  EXPECT_EQ(stored.found, stores::Found::read);
  ASSERT_EQ(stored.index.folders.size(), 2u);
  EXPECT_EQ(stored.index.folders[0].path, canonicalPath(a));
  EXPECT_EQ(stored.index.folders[1].path, canonicalPath(b));
  ASSERT_EQ(o.rows().size(), 2u);
  EXPECT_EQ(o.rows()[1].id, canonicalPath(b));
  EXPECT_TRUE(o.rows()[1].there);

  // Adding their parent takes their place.
  o.add(disk / "Jobs");
  o.remove(canonicalPath(a));  // no longer listed: changes nothing
  ASSERT_TRUE(waitFor([&] { return changes == 4; }));
  stored = Others::load(store());
  ASSERT_EQ(stored.index.folders.size(), 1u);
  EXPECT_EQ(stored.index.folders[0].path, canonicalPath(disk / "Jobs"));
  ASSERT_EQ(o.rows().size(), 1u);

  o.remove(canonicalPath(disk / "Jobs"));
  ASSERT_TRUE(waitFor([&] { return changes == 5; }));
  stored = Others::load(store());
  EXPECT_EQ(stored.found, stores::Found::read);
  EXPECT_TRUE(stored.index.folders.empty());
  EXPECT_TRUE(o.rows().empty());
}

TEST_F(OtherFoldersTest, AnEditDuringASearchRestartsItOverTheNewList) {
  const std::string a = projectFolder(disk, "Jobs/A", 2);
  const std::string b = projectFolder(disk, "Jobs/B", 3);
  list({a});
  OtherFolders& o = open();

  awake->gate();
  o.tick(localAt(2, 1));
  ASSERT_TRUE(o.now());
  o.add(b);
  awake->open();
  // The stopped search ends, the folder is added, and a night search starts again.
  ASSERT_TRUE(waitFor([&] { return o.rows().size() == 2 && o.searched(); }));
  EXPECT_TRUE(o.byNight());
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(o.projectCount(), 5);
  EXPECT_EQ(Others::load(store()).index.folders.size(), 2u);
  EXPECT_GE(changes, 3);  // the stopped search, the edit, the new search

  // Without a search running an edit starts none.
  o.remove(canonicalPath(b));
  ASSERT_TRUE(waitFor([&] { return o.rows().size() == 1; }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(o.projectCount(), 2);
}

TEST_F(OtherFoldersTest, AnUnreadableStoreIsReportedAndLeftAsItIs) {
  const std::string damaged = R"({"folders": [{"path": "/Volumes/Jobs"}], "projects": )";
  disk.write("data/others.json", damaged);
  OtherFolders& o = open();
  EXPECT_TRUE(o.rows().empty());
  ASSERT_TRUE(o.problem());
  EXPECT_TRUE(o.problem()->contains(QString::fromStdString(store())));
  o.setFrom(0);
  o.setTo(0);
  o.tick(localAt(22));
  o.search(OtherFolders::Kind::byHand);
  EXPECT_TRUE(idle());
  EXPECT_EQ(testing::readText(store()), damaged);

  // An item that cannot be read at all.
  std::filesystem::remove(store());
  std::filesystem::create_directories(store());
  open();
  EXPECT_TRUE(folders->problem());
  EXPECT_TRUE(std::filesystem::is_directory(store()));
}

}  // namespace
}  // namespace vantrel
