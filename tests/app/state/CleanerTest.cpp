/*
 * Drives a Cleaner against real files in scratch folders: a test relinks two documents, has the
 * folder around them searched, waits for the first read, then changes options, puts originals away
 * or brings them back. The reading and moving run on a Background, so a test makes a call and then
 * polls with waitFor until the plan has settled or a run has ended. Fixture and controller share
 * state through JSON files in the data folder, which the tests fill before a Cleaner reads them.
 * The final test calls the helpers in cleaning directly, on handwritten records.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/state/Cleaner.h"
#include "core/check/Others.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/platform/Bytes.h"
#include "core/platform/PathParts.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/Environment.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::TempDir;
using testing::waitFor;

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
// A failed call for another reason, such as a folder that can't be entered, also reads as absent.
bool onDisk(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A checked folder Job of two Photoshop documents whose linked picture moved into
// Job/Media, relinked beside themselves, with the data folder (and the home trash) in a
// scratch XDG data folder. The other folders are searched only where a test says.
class CleanerTest : public testing::RelinkJob {
 protected:
  // The two documents lie in different folders, so putting them away beside themselves needs two
  // archive folders. Their full paths stay in a and b, which later tests compare with the paths in
  // the log and in a run's result.
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/c.png", "picture");
    a = poster("Design/A.psd");
    b = poster("Print/B.psd");
  }
  void TearDown() override {
    // The hook is set on the class and not on one object, so it would still be in place for the
    // next test if it were not emptied here.
    CleanUp::setMoveHookForTesting({});
    RelinkJob::TearDown();
  }

  // The link names /Old/c.png, while the picture lies at Job/Media/c.png, which is what gives the
  // relink something to change.
  std::string poster(const std::string& relative) {
    testing::psd::Document document;
    document.blocks = {
        testing::psd::Block{"lnk2", testing::psd::linkedFile({.fullPath = "/Old/c.png", .name = "c.png"})}};
    return disk.file("Job/" + relative, asText(testing::psd::build(document).bytes));
  }

  // Relinks Job beside its originals and records the copies as opened and saved since (so
  // that the Trash takes their originals too).
  void relink() {
    auto made = plan().run().made;
    // A failed ASSERT returns from this helper and not from the calling test. With another number
    // of copies nothing is recorded, and the test goes on to fail at its own checks.
    ASSERT_EQ(made.size(), 2u);
    for (auto& record : made) record.toSum = std::string(64, '0');
    Relink::Record::add(made, records);
  }

  // The folder around Job is one of the other folders, searched now.
  void searchOthers() {
    Others::change(others, [this](Others& index) { index.add(disk.path()); });
    // The search runs on an index in memory, and merge brings its findings to the file. Without
    // the merge the file would know the folder but no finished search, the state that the refusal
    // test builds on purpose.
    Others index = Others::from(others);
    index.search();
    index.merge(others);
  }

  // The scan is made at the time of this call, so files must be in place before it. The callback
  // notes the root of each renewed scan, which lets tests count renewals by the size of renewed.
  // The data path has to be the folder that holds records, log and others, or the Cleaner would
  // read different files from the ones the tests write.
  std::shared_ptr<Cleaner> make() {
    return makeOperation<Cleaner>(
        background, Report(Scan(root).run()), [this](Scan::Result scan, Date) { renewed.push_back(scan.root); },
        Cleaner::Services{.dialogs = &dialogs,
                          .awake = awake,
                          .clock = [this] { return now() + ahead.load(); },
                          .data = data / "Vantrel"});
  }
  // After an option change the old plan keeps showing and stale() is true until the new one
  // arrives, so waiting for ready() alone could accept the old plan.
  static bool settled(const Cleaner& c) { return c.ready() && !c.stale(); }
  // A Cleaner after its first read.
  std::shared_ptr<Cleaner> readied() {
    // Making a Cleaner does not read anything yet; look() starts that. The wait uses EXPECT
    // because ASSERT can't be used in a function that returns a value, so a timeout is reported
    // and the Cleaner is still returned.
    auto c = make();
    c->look();
    EXPECT_TRUE(waitFor([&] { return settled(*c); }));
    return c;
  }
  // The direction is compared so that the result of the previous run can't end the wait: after a
  // put away followed by putBack, last() still holds the put away until the new run ends.
  static bool ran(const Cleaner& c, bool back) { return c.ready() && c.last() && c.last()->back == back; }

  // Members are initialised in the order they are declared, so this folder has to come before the
  // environment setting and the paths built from it.
  TempDir data;
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  std::string records = data / "Vantrel/relinked.json";
  std::string log = data / "Vantrel/cleaned.json";
  std::string others = data / "Vantrel/others.json";
  std::string a, b;
  Background background{2};
  FakeDialogs dialogs;
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  // Added to now() whenever the clock is asked, so a test can age a search by days without
  // waiting. It is atomic because the clock may be asked from a background thread.
  std::atomic<double> ahead = 0;  // seconds the controller's clock runs ahead
  std::vector<std::string> renewed;
};

// Every case makes the whole round trip, so both originals are back in place when the next one
// starts.
TEST_F(CleanerTest, PutsAwayBesideIntoAChosenFolderAndIntoTheTrashThenBack) {
  relink();
  searchOthers();
  const auto c = readied();
  ASSERT_TRUE(c->plan());
  EXPECT_FALSE(c->problem());
  ASSERT_EQ(c->plan()->ready().size(), 2u);
  EXPECT_TRUE(c->away().empty());
  EXPECT_TRUE(renewed.empty());  // a read alone renews nothing

  const TempDir chosen;
  using Kind = CleanUp::Place::Kind;
  // For an original at Design/A.psd below Job, the expected targets are Job/Design/_Archive/A.psd
  // beside it, Job/Design/A.psd below the chosen folder, and Trash/files/A.psd below the data
  // folder. The chosen folder keeps the path with Job in front, while the trash keeps the bare
  // name.
  const struct Case {
    const char* name;
    std::function<void(Cleaner&)> choose;
    Kind kind;
    std::function<std::string(const std::string& relative)> where;
  } cases[] = {
      {"beside", [](Cleaner& it) { it.change([](CleanUp::Options& o) { o.place = CleanUp::Place::beside(); }); },
       Kind::beside,
       [this](const std::string& relative) {
         const auto parts = PathParts::of(relative);
         return job(parts.folder + "/_Archive/" + parts.name);
       }},
      {"chosen folder", [&](Cleaner& it) { it.setFolder(chosen.path()); }, Kind::folder,
       [&](const std::string& relative) { return chosen / ("Job/" + relative); }},
      {"trash", [](Cleaner& it) { it.change([](CleanUp::Options& o) { o.place = CleanUp::Place::trash(); }); },
       Kind::trash,
       [this](const std::string& relative) { return data / ("Trash/files/" + PathParts::of(relative).name); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    each.choose(*c);
    // The kind is part of the condition so that a plan settled for the previous place can't end
    // the wait too early.
    ASSERT_TRUE(waitFor([&] { return settled(*c) && c->options().place.kind == each.kind; }));
    ASSERT_EQ(c->plan()->ready().size(), 2u);
    const auto renewals = renewed.size();

    c->putAway();
    EXPECT_TRUE(c->moving());
    ASSERT_TRUE(waitFor([&] { return ran(*c, false); }));
    const auto& done = c->last()->done;
    EXPECT_FALSE(done.refused);
    EXPECT_TRUE(done.failed.empty());
    ASSERT_EQ(done.away.size(), 2u);
    std::set<std::string> went;
    for (const auto& entry : done.away) {
      went.insert(entry.from);
      // Cuts the root and the slash after it, so that a path ending in Job/Design/A.psd becomes
      // Design/A.psd.
      EXPECT_EQ(entry.to, each.where(entry.from.substr(root.size() + 1)));
      EXPECT_FALSE(onDisk(entry.from));
      EXPECT_TRUE(onDisk(entry.to));
    }
    EXPECT_EQ(went, (std::set<std::string>{a, b}));
    // Newest first: the reverse of the order they went in.
    ASSERT_EQ(c->away().size(), 2u);
    EXPECT_EQ(c->away()[0].to, done.away[1].to);
    EXPECT_EQ(c->away()[1].to, done.away[0].to);
    // A put away and a put back each renew the scan once, so the count grows by two in every
    // round: 0, 2, 4 and finally 6.
    EXPECT_EQ(renewed.size(), renewals + 1);
    EXPECT_EQ(renewed.back(), root);

    c->putBack(c->away());
    EXPECT_TRUE(c->moving());
    ASSERT_TRUE(waitFor([&] { return ran(*c, true); }));
    EXPECT_TRUE(c->last()->done.failed.empty());
    EXPECT_EQ(c->last()->done.away.size(), 2u);
    EXPECT_TRUE(onDisk(a) && onDisk(b));
    EXPECT_TRUE(c->away().empty());
    EXPECT_EQ(renewed.size(), renewals + 2);
    ASSERT_TRUE(c->plan());
    EXPECT_EQ(c->plan()->ready().size(), 2u);
  }
  // Three rounds make six runs but three reasons, since putting back asks for none.
  EXPECT_EQ(awake->reasons(), std::vector<std::string>(3, "Putting old projects away"));
}

TEST_F(CleanerTest, RefusesToPlanUntilTheOtherFoldersAreSearchedRecently) {
  relink();
  const std::string parent = PathParts::of(disk.path()).name;
  // The cases build on one another: first no folder is added, then Job's parent is added without a
  // search, then it is searched and the clock moves on. Their order therefore matters. Two days
  // are 172800 seconds, past the one day that the last message speaks of.
  const struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string problem;
  } cases[] = {
      {"no other folders", [] {},
       "\u201C" + parent + "\u201D hasn't been searched yet. Projects there may use these originals."},
      {"added, never searched", [this] { Others::change(others, [this](Others& index) { index.add(disk.path()); }); },
       "The search of other folders isn't finished."},
      {"searched two days ago",
       [this] {
         searchOthers();
         ahead = 2 * 86400;
       },
       "Other folders were last searched more than a day ago."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    each.arrange();
    const auto c = readied();
    EXPECT_EQ(c->problem(), each.problem);
    EXPECT_FALSE(c->plan());
    // Without a plan this starts no run, and the Cleaner stays ready.
    c->putAway();
    EXPECT_TRUE(c->ready());
    // An option change needs facts, which a refusal does not read.
    c->skipChecks();
    EXPECT_FALSE(c->stale());
    EXPECT_TRUE(c->options().verify);
  }
}

TEST_F(CleanerTest, AfterARunTheFactsAreReadEvenWhileTheSearchIsTooOld) {
  relink();
  searchOthers();
  const auto c = readied();
  c->putAway();
  ASSERT_TRUE(waitFor([&] { return ran(*c, false); }));
  ASSERT_EQ(c->away().size(), 2u);

  // The clock moves after the put away, which needed a recent search for its plan. Putting back is
  // not held up by an old search; the read that follows it still lists what is away but gives the
  // problem in place of a plan.
  ahead = 2 * 86400;
  c->putBack({c->away().front()});
  ASSERT_TRUE(waitFor([&] { return ran(*c, true); }));
  EXPECT_EQ(c->last()->done.away.size(), 1u);
  EXPECT_EQ(c->problem(), "Other folders were last searched more than a day ago.");
  EXPECT_FALSE(c->plan());
  // Two went away and the newest came back, which leaves one.
  EXPECT_EQ(c->away().size(), 1u);
  EXPECT_EQ(renewed.size(), 2u);
}

TEST_F(CleanerTest, AFolderWithoutOldProjectsReadsToNothing) {
  // Never relinked; then relinked over the originals with backups.
  for (const bool backups : {false, true}) {
    SCOPED_TRACE(backups ? "backups" : "never relinked");
    if (backups) {
      const TempDir kept;
      // Here the copy takes the original's own path, so the records have entries but none of them
      // leaves an old project behind.
      auto made = plan(Relink::Output::replace(kept.path())).run().made;
      ASSERT_FALSE(made.empty());
      Relink::Record::add(made, records);
    }
    const auto c = readied();
    EXPECT_FALSE(c->plan());
    // No other folder has been searched here, yet that is no problem, because there is nothing to
    // put away.
    EXPECT_FALSE(c->problem());
    EXPECT_TRUE(c->away().empty());
    EXPECT_EQ(c->unread(), 0);
  }
}

TEST_F(CleanerTest, OptionChangesMarkThePlanStaleAndPlanAgain) {
  relink();
  searchOthers();
  const auto c = readied();
  const auto before = c->plan();
  ASSERT_TRUE(before);
  ASSERT_TRUE(before->items.at(0).on);
  const std::string first = before->items[0].from;

  std::vector<const CleanUp*> published;
  QObject::connect(c.get(), &Cleaner::changed, c.get(), [&] {
    if (c->plan().get() != published.back()) published.push_back(c->plan().get());
  });
  // The slot above calls back(), which needs an entry, so the list has to be started before a
  // change can be signalled. The shared pointer in before keeps the old plan alive, so a new plan
  // can't turn up at the same address.
  published.push_back(before.get());

  c->toggle(before->items[0]);
  EXPECT_TRUE(c->stale());
  EXPECT_EQ(c->plan(), before);  // the old plan shows until the new one is made
  c->putAway();                  // no run from a stale plan
  EXPECT_FALSE(c->moving());
  c->skipChecks();
  c->checkCopies();
  c->skipChecks();
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  // One entry is the plan from the start and the other is the last re-plan. The results of the
  // toggle and of the first two check changes were overtaken before they could show.
  EXPECT_EQ(published.size(), 2u);  // only the last of the four re-plans was published
  EXPECT_FALSE(c->options().verify);
  // Ticks are kept by the original's path and hold just what the user changed, so the second item
  // has no entry and keeps its default.
  EXPECT_EQ(c->options().ticks, (std::map<std::string, bool>{{first, false}}));
  EXPECT_FALSE(c->plan()->items.at(0).on);
  EXPECT_TRUE(c->plan()->items.at(1).on);

  // Toggling again stores the other value; the entry stays.
  c->toggle(c->plan()->items[0]);
  ASSERT_TRUE(waitFor([&] { return settled(*c); }));
  EXPECT_EQ(c->options().ticks, (std::map<std::string, bool>{{first, true}}));
  EXPECT_TRUE(c->plan()->items.at(0).on);

  // A destination inside the checked folder is refused into the note and changes nothing.
  c->setFolder(job("Design"));
  // The folder is judged in the background, so the refusal has to be waited for.
  ASSERT_TRUE(waitFor([&] { return c->note().has_value(); }));
  EXPECT_EQ(*c->note(), "\u201CDesign\u201D is inside \u201CJob\u201D. Choose a folder outside it.");
  EXPECT_EQ(c->options().place, CleanUp::Place::beside());
  EXPECT_FALSE(c->stale());
  // "Another folder…" asks, then sets an allowed folder, which clears the note.
  const TempDir chosen;
  // The fake dialog gives this answer when asked, so it must be set before chooseFolder().
  dialogs.answer = chosen.path();
  c->chooseFolder();
  EXPECT_EQ(
      dialogs.asked,
      (std::vector<std::pair<std::string, std::string>>{{"Keep them here", "Choose a folder for the old projects."}}));
  ASSERT_TRUE(waitFor([&] { return settled(*c) && c->options().place.kind == CleanUp::Place::Kind::folder; }));
  EXPECT_EQ(c->options().place.path, chosen.path());
  EXPECT_FALSE(c->note());
}

TEST_F(CleanerTest, AStoppedPutAwayKeepsWhatWentAndShowsIt) {
  relink();
  searchOthers();
  const auto c = readied();

  // The first item, just moved, waits until the test has pressed Stop.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
  };
  // The hook holds its own share of the gate, since it stays installed until TearDown, after this
  // test's locals are gone.
  const auto gate = std::make_shared<Gate>();
  CleanUp::setMoveHookForTesting([gate](CleanUp::MoveStep step, const std::string&) {
    // Other steps pass straight through, and so does any rename after the first. The wait gives up
    // the mutex, which lets reached() look while the move is held, and its condition covers a
    // release that comes before the wait begins.
    if (step != CleanUp::MoveStep::renamed) return;
    std::unique_lock lock(gate->mutex);
    if (gate->reached) return;
    gate->reached = true;
    gate->changed.wait(lock, [&] { return gate->released; });
  });
  const auto reached = [gate] {
    const std::lock_guard lock(gate->mutex);
    return gate->reached;
  };

  c->putAway();
  // Two things must have happened: the worker stands at the gate, and the Moving state naming the
  // file has arrived at the controller. Either can come first.
  ASSERT_TRUE(waitFor([&] {
    const auto* moving = std::get_if<Cleaner::Moving>(&c->state());
    return reached() && moving != nullptr && moving->name == "A.psd";
  }));
  c->look();  // nothing while moving
  ASSERT_TRUE(c->moving());
  // A.psd is already renamed but still counts as under way, so done is 0.
  EXPECT_EQ(std::get<Cleaner::Moving>(c->state()), (Cleaner::Moving{.done = 0, .total = 2, .name = "A.psd"}));

  bool ended = false;
  // Stop comes before the release. In the other order the worker could go on to B.psd before it
  // learned of the stop.
  c->stop([&] { ended = true; });
  {
    const std::lock_guard lock(gate->mutex);
    gate->released = true;
  }
  gate->changed.notify_all();
  ASSERT_TRUE(waitFor([&] { return ended; }));
  ASSERT_TRUE(ran(*c, false));
  const auto& done = c->last()->done;
  ASSERT_EQ(done.away.size(), 1u);
  EXPECT_TRUE(done.failed.empty());
  EXPECT_EQ(done.away[0].from, a);
  EXPECT_FALSE(onDisk(a));
  EXPECT_TRUE(onDisk(done.away[0].to));
  EXPECT_TRUE(onDisk(b));
  // The log on disk, the run's result and the list on show must agree, or the file that went could
  // not be found and put back later.
  EXPECT_EQ(CleanUp::Away::all(log), done.away);
  EXPECT_EQ(c->away(), done.away);
  EXPECT_EQ(renewed, std::vector<std::string>{root});
  // The one that stayed can go now.
  ASSERT_TRUE(c->plan());
  EXPECT_EQ(c->plan()->ready().size(), 1u);
}

// ---- The pieces without a controller ------------------------------------------------

TEST(CleanerPieces, OldProjectsAreOriginalsInTheFolderWithACopyOnDisk) {
  testing::FolderBuilder disk;
  for (const char* file : {"Work/A.psd", "Work/B.psd", "Work/C.psd", "Work2/D.psd", "Work/Sub/F.psd"}) disk.file(file);
  // The records are written by hand, and the _relinked files they name are never created, so the
  // counts below rest on the records and on which originals exist.
  const auto record = [&](const std::string& from, const std::string& to, bool backup = false) {
    Relink::Record made;
    made.from = disk / from;
    made.to = disk / to;
    if (backup) made.backup = disk / ("Backups/" + from);
    return made;
  };
  const std::string records = disk / "relinked.json";
  Relink::Record::add({record("Work/A.psd", "Work/A_relinked.psd"), record("Work/A.psd", "Work/A_relinked 2.psd"),
                       record("Work/B.psd", "Work/B.psd"), record("Work/C.psd", "Work/C.psd", true),
                       record("Work2/D.psd", "Work2/D_relinked.psd"), record("Work/E.psd", "Work/E_relinked.psd"),
                       record("Work/Sub/F.psd", "Work/Sub/F_relinked.psd")},
                      records);
  // A twice, F; not B (its own copy), C (replaced with a backup), D (a sibling folder
  // with the same first letters) nor E (gone).
  EXPECT_EQ(cleaning::countOld(disk / "Work", records), 2);
  EXPECT_EQ(cleaning::countOld(disk / "Work2", records), 1);
  // A records file that isn't there counts as no records.
  EXPECT_EQ(cleaning::countOld(disk / "Work", disk / "absent.json"), 0);

  const auto entry = [&](const std::string& from) {
    return CleanUp::Away{.from = disk / from, .to = disk / ("Archive/" + from), .sum = "0"};
  };
  // Keeps the entries from below the folder and turns their order round: A, D, G, F go in, and F,
  // A come out. Neither the archived files nor their sums need to be real for this.
  const auto entries = cleaning::entriesOf(
      disk / "Work", {entry("Work/A.psd"), entry("Work2/D.psd"), entry("Other/G.psd"), entry("Work/Sub/F.psd")});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].from, disk / "Work/Sub/F.psd");
  EXPECT_EQ(entries[1].from, disk / "Work/A.psd");
}

}  // namespace
}  // namespace vantrel
