/*
 * Feeds hand-made reports to a History one after another and checks what it remembers of them. The
 * state that matters is the map of missing files: add compares a report with the keys that map
 * already held to fill the check's new_ and gone, then leaves the map ready for the next report.
 * The order of the add calls is therefore part of each scenario, and checks[0] is the latest one.
 * Further tests cover the grouping of missing links by file, the JSON form, and a store file that
 * keeps one history per folder.
 */
#include <gtest/gtest.h>

#include "core/check/History.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/support/Founds.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Texts = std::vector<std::string>;
using testing::found;

const std::string kA = "/J/A.prproj";
const std::string kC = "/J/Sub/C.aep";

Scan::Result result(std::vector<Scan::Found> links) {
  // The projects are listed whatever the links are, so result({}) is a scan that knows its three
  // projects but found no links in them.
  return Scan::Result{.root = "/J", .projects = {kA, "/J/B.aep", kC}, .links = std::move(links)};
}

Report checkedAt(const Scan::Result& scan, Date at) {
  Report report(scan);
  report.checked = at;
  return report;
}

// Histories are kept with an empty home of their own and a plain mount table.
class Histories : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed home and mount table keep the outcome independent of the machine; the cloud path
    // expected in MissingFilesAreKeyedByTheFile lies under this home.
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
  }
  void TearDown() override {
    // Both settings are static and outlast the fixture, so they are cleared here or later tests
    // would run with this test's home and mounts.
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  testing::TempDir disk;
};

TEST_F(Histories, FilesGoMissingAndComeBack) {
  History history;
  // The first check: nothing is new, however much is missing.
  history.add(
      checkedAt(result({found(kA, "/V/a.mov", Standing::missing), found("/J/B.aep", "/V/a.mov", Standing::missing),
                        found(kA, "/J/in.mov", Standing::inside, "/J/in.mov")}),
                1));
  ASSERT_EQ(history.checks.size(), 1u);
  // Three links name two files, since both projects link a.mov: files counts a.mov and in.mov, and
  // missing counts a.mov once.
  EXPECT_EQ(history.checks[0], (History::Check{.at = 1, .files = 2, .missing = 1, .new_ = {}, .gone = {}}));
  EXPECT_EQ(history.missing, (History::Missing{{"/V/a.mov", {"/J/A.prproj", "/J/B.aep"}}}));

  // a.mov is found again, b.mov goes missing.
  history.add(checkedAt(
      result({found(kA, "/V/a.mov", Standing::elsewhere, "/V/a.mov"), found(kA, "/V/b.mov", Standing::missing)}), 2));
  // a.mov was a key of the map and is now found, so it is gone; b.mov was no key, so it is new.
  // Both are linked, which makes files 2.
  EXPECT_EQ(history.checks[0],
            (History::Check{.at = 2, .files = 2, .missing = 1, .new_ = {"/V/b.mov"}, .gone = {"/V/a.mov"}}));
  EXPECT_EQ(history.missing, (History::Missing{{"/V/b.mov", {kA}}}));

  // A.prproj is online only this time: b.mov is carried, neither new nor gone.
  Scan::Result online = result({});
  online.onlineOnly = {kA};
  history.add(checkedAt(online, 3));
  // The counts cover only what this report's links show, so a carried file adds nothing to missing
  // although the map still holds it.
  EXPECT_EQ(history.checks[0], (History::Check{.at = 3, .files = 0, .missing = 0, .new_ = {}, .gone = {}}));
  EXPECT_EQ(history.missing, (History::Missing{{"/V/b.mov", {kA}}}));

  // Missing again: still a key of the map, so not new; c.mov is.
  history.add(
      checkedAt(result({found(kA, "/V/b.mov", Standing::missing), found(kC, "/V/c.mov", Standing::missing)}), 4));
  EXPECT_EQ(history.checks[0].new_, Texts{"/V/c.mov"});
  // missing counts b.mov and c.mov alike, whether or not they are new.
  EXPECT_EQ(history.checks[0].missing, 2);

  // Both come back.
  history.add(checkedAt(result({found(kA, "/V/b.mov", Standing::elsewhere, "/V/b.mov"),
                                found(kC, "/V/c.mov", Standing::synced, "/W/c.mov")}),
                        5));
  // A synced copy ends the absence just as an original found elsewhere does. The list gives the
  // linked path that was missing, /V/c.mov, not /W/c.mov where the copy was found.
  EXPECT_EQ(history.checks[0].gone, (Texts{"/V/b.mov", "/V/c.mov"}));
  EXPECT_TRUE(history.missing.empty());
  ASSERT_EQ(history.checks.size(), 5u);
  EXPECT_EQ(history.checks[4].at, 1);  // newest first
}

TEST_F(Histories, WhatACheckCannotTellIsCarriedForward) {
  struct Case {
    std::string what;
    std::string project;  // the project that linked the missing file last time
    Scan::Result now;
    // True when b.mov must stay in the map, false when the second check must report it as gone.
    bool carried;
  };
  // The path may be a project or a folder; an unread folder has to cover the projects below it.
  const auto unread = [](std::string path) {
    Scan::Result r = result({});
    r.unread[std::move(path)] = "Something went wrong.";
    return r;
  };
  Scan::Result online = result({});
  online.onlineOnly = {kC};
  // The folder cases show that a prefix counts only up to a slash: /J/Sub covers /J/Sub/C.aep but
  // not /J/Subway/C.aep. In the cases with a link, kA links the file now while kC did before, so
  // they also show whose projects are kept.
  const Case cases[] = {
      {"the project could not be read", kC, unread(kC), true},
      {"the project lies in a folder not entered", kC, unread("/J/Sub"), true},
      {"a folder whose name only begins the same", "/J/Subway/C.aep", unread("/J/Sub"), false},
      {"the project is online only", kC, online, true},
      {"its drive is off", kC, result({found(kA, "/V/b.mov", Standing::driveOff)}), true},
      {"it is locked", kC, result({found(kA, "/V/b.mov", Standing::locked)}), true},
      {"a file that may be it was found", kC, result({found(kA, "/V/b.mov", Standing::possible, "/V/b 2.mov")}), false},
      {"nothing links it any more", kC, result({}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    History history;
    // The first report puts b.mov into the map under the case's project; the second alone decides
    // whether it stays.
    history.add(checkedAt(result({found(c.project, "/V/b.mov", Standing::missing)}), 1));
    history.add(checkedAt(c.now, 2));
    const auto& check = history.checks[0];
    // Zero in both outcomes: a file that is carried, on a drive that is off, locked or only
    // possibly found is not counted as missing.
    EXPECT_EQ(check.missing, 0);
    EXPECT_TRUE(check.new_.empty());
    if (c.carried) {
      EXPECT_TRUE(check.gone.empty());
      EXPECT_EQ(history.missing, (History::Missing{{"/V/b.mov", {c.project}}}));  // with its old projects
    } else {
      EXPECT_EQ(check.gone, Texts{"/V/b.mov"});
      EXPECT_TRUE(history.missing.empty());
    }
  }
}

TEST_F(Histories, OnlyTheNewestChecksAreKept) {
  History history;
  // One check more than is kept: after 61 adds the check at 1 has dropped off the end, leaving 61
  // down to 2, which is 60 checks.
  for (int at = 1; at <= 61; ++at) history.add(checkedAt(result({}), at));
  ASSERT_EQ(history.checks.size(), History::kKept);
  EXPECT_EQ(history.checks.front().at, 61);
  EXPECT_EQ(history.checks.back().at, 2);
}

TEST_F(Histories, AReportWithoutAScanRecordsNothing) {
  History history;
  history.add(checkedAt(result({found(kA, "/V/a.mov", Standing::missing)}), 1));
  // A copy of the whole history, so the comparison covers the missing map as well as the checks.
  const History before = history;
  history.add(Report("J", "", 0, {}, {}, false));
  EXPECT_EQ(history, before);
}

TEST_F(Histories, MissingFilesAreKeyedByTheFile) {
  // The same account folder appears under two homes: this one in the test's home, and the one in
  // cloud under /Users/ann. The key must be the path in the test's home.
  const std::string account = disk.folder("home/ann/Library/CloudStorage/GoogleDrive-ann@example.com");
  const std::string cloud = "/Users/ann/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive/g.mov";
  // The first three entries fall under /V/a.mov. The third is linked as x.mov but was found at
  // a.mov, so its key is the place found, not the linked path. The cloud file makes the second
  // group.
  const Report::Counted counted = {
      {Report::Standing::missing, found("/J/B.aep", "/V/a.mov", Standing::missing)},
      {Report::Standing::missing, found(kA, "/V/a.mov", Standing::missing)},
      {Report::Standing::elsewhere, found(kA, "/V/x.mov", Standing::elsewhere, "/V/a.mov")},
      {Report::Standing::missing, found(kA, cloud, Standing::missing)},
  };
  const auto grouped = History::missingFiles(counted);
  ASSERT_EQ(grouped.size(), 2u);
  const auto& a = grouped.at("/V/a.mov");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].second.project, "/J/B.aep");  // in their order
  EXPECT_EQ(a[2].second.link.path, "/V/x.mov");
  EXPECT_EQ(grouped.count(account + "/My Drive/g.mov"), 1u);

  // Two projects missing one file make one entry, projects ascending.
  History history;
  history.add(checkedAt(result({found("/J/B.aep", cloud, Standing::missing), found(kA, cloud, Standing::missing)}), 1));
  EXPECT_EQ(history.missing, (History::Missing{{account + "/My Drive/g.mov", {kA, "/J/B.aep"}}}));
}

History sampleHistory() {
  History history;
  // Newest first, as add leaves them. One time has a fraction and the other is whole, so the JSON
  // test sees both forms.
  history.checks = {
      History::Check{.at = 700000000.25, .files = 3, .missing = 1, .new_ = {"/V/b.mov"}, .gone = {"/V/a.mov"}},
      History::Check{.at = 699999999, .files = 2, .missing = 1, .new_ = {}, .gone = {}}};
  history.missing = {{"/V/b.mov", {kA, "/J/B.aep"}}};
  return history;
}

TEST_F(Histories, JsonForm) {
  const History history = sampleHistory();
  const std::string text = json::dump(json::Json(history));
  // Keys come out in alphabetical order, new_ is written as "new", and a whole time still keeps
  // its ".0" because it is a floating-point number.
  EXPECT_EQ(text, R"({"checks":[{"at":700000000.25,"files":3,"gone":["/V/a.mov"],"missing":1,"new":["/V/b.mov"]},)"
                  R"({"at":699999999.0,"files":2,"gone":[],"missing":1,"new":[]}],)"
                  R"("missing":{"/V/b.mov":["/J/A.prproj","/J/B.aep"]}})");
  EXPECT_EQ(History::fromJson(json::parse(text)), history);
  EXPECT_EQ(History::fromJson(json::parse(R"({"checks":[],"missing":{}})")), History());

  const json::Json full = history;
  for (const char* key : {"checks", "missing"}) {
    // A new copy for each key, so that just one thing is damaged at a time.
    json::Json damaged = full;
    damaged.erase(key);
    EXPECT_THROW(History::fromJson(damaged), json::DecodeError) << key;
  }
  for (const char* key : {"at", "files", "missing", "new", "gone"}) {
    json::Json damaged = full;
    // The damage is in the second check: one bad check fails the whole history, even behind a good
    // one.
    damaged["checks"][1].erase(key);
    EXPECT_THROW(History::fromJson(damaged), json::DecodeError) << key;
    // A string is the wrong type for all five fields, which are numbers or lists.
    damaged["checks"][1][key] = "x";
    EXPECT_THROW(History::fromJson(damaged), json::DecodeError) << key;
  }
  json::Json damaged = full;
  // A single project must still be a list; a bare string is refused.
  damaged["missing"]["/V/b.mov"] = "/J/A.prproj";
  EXPECT_THROW(History::fromJson(damaged), json::DecodeError);
}

TEST_F(Histories, TheStore) {
  const std::string path = disk / "data/history.json";
  EXPECT_TRUE(History::readStore(path).empty());  // missing

  History::Store store = {{"/J", sampleHistory()}, {"/K", History()}};
  History::writeStore(path, store, stores::Found::nothing);
  EXPECT_EQ(History::readStore(path), store);
  EXPECT_EQ(testing::readText(path), json::dump(json::Json{{"/J", sampleHistory()}, {"/K", History()}}));

  // Text that is not JSON, an array instead of an object, and a folder whose history is an array
  // all read as an empty store. readStore does not throw here, although fromJson does.
  for (const char* text : {"", "not json", "[]", R"({"/J":[]})"}) {
    disk.write("data/history.json", text);
    EXPECT_TRUE(History::readStore(path).empty()) << text;
  }
  // A damaged folder's history does not cost the others theirs.
  disk.write("data/history.json", R"({"/J":{"checks":[{"at":1}],"missing":{}},"/K":{"checks":[],"missing":{}}})");
  // The check under /J has only "at", so that history cannot be decoded and its entry is dropped,
  // while /K is read as usual.
  EXPECT_EQ(History::readStore(path), (History::Store{{"/K", History()}}));
}

}  // namespace
}  // namespace vantrel
