#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "core/check/History.h"
#include "core/cleanup/CleanUp.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"
#include "tests/support/Environment.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readAll;
using testing::readText;
using testing::TempDir;

// Folder and file names that are not UTF-8 (Latin-1, a byte no UTF-8 has, a lone
// continuation byte) or that hold the characters the stores escape bytes with.
const char* const kByteNamed[] = {"Caf\xE9/Poster \xE9.psd", "\xFF/\xFF.psd", "a\x80/b\x80.psd",
                                  "\xEE\xBE\x80/Q \xEE\xBF\xA9.psd"};

bool byteNamedExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Each store's file is UTF-8 JSON that a reader without the escapes still decodes.
void expectPlainJson(const std::string& store) {
  const std::string text = readText(store);
  EXPECT_TRUE(text::isValidUtf8(text)) << store;
  EXPECT_NO_THROW(json::parse(text)) << store;
}

// Projects with such names in a checked folder Job, relinked beside themselves, with
// relinked.json, cleaned.json and others.json (whose index holds Job) in a scratch data
// folder that holds the home trash too.
class ByteNamedProjects : public testing::RelinkJob {
 public:
  void SetUp() override {
    RelinkJob::SetUp();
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

  CleanUp planned(const CleanUp::Options& options) const {
    Others index = Others::from(othersFile);
    index.search();
    index = index.merge(othersFile);
    return CleanUp(CleanUp::look(root, Relink::Record::all(recordsFile), CleanUp::Away::all(log), index), options);
  }

  TempDir data;
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  std::string recordsFile = data / "Vantrel/relinked.json";
  std::string log = data / "Vantrel/cleaned.json";
  std::string othersFile = data / "Vantrel/others.json";
};

TEST_F(ByteNamedProjects, GoAwayAndComeBackThroughEveryStore) {
  std::set<std::string> originals;
  for (const char* name : kByteNamed) originals.insert(poster(name));
  auto made = plan().run().made;
  ASSERT_EQ(made.size(), originals.size());
  // As though every copy had been opened and saved since.
  for (auto& record : made) record.toSum = std::string(64, '0');
  Relink::Record::add(made, recordsFile);
  expectPlainJson(recordsFile);
  std::set<std::string> recorded;
  for (const auto& record : Relink::Record::all(recordsFile)) recorded.insert(record.from);
  EXPECT_EQ(recorded, originals);
  // Recording a copy again replaces its record rather than adding a second.
  Relink::Record::add({made.front()}, recordsFile);
  EXPECT_EQ(Relink::Record::all(recordsFile).size(), originals.size());

  for (const auto& place : {CleanUp::Place::beside(), CleanUp::Place::trash()}) {
    SCOPED_TRACE(place.kind == CleanUp::Place::Kind::trash ? "trash" : "archive");
    // The relinked copies are matched to their originals, the index holds them as named.
    const CleanUp plan = planned({.place = place});
    std::set<std::string> ready;
    for (const auto& item : plan.ready()) ready.insert(item.from);
    ASSERT_EQ(ready, originals);
    expectPlainJson(othersFile);
    const Others index = Others::from(othersFile);
    for (const auto& original : originals) EXPECT_TRUE(index.projects.contains(original)) << original;
    std::map<std::string, Bytes> before;
    for (const auto& original : originals) before[original] = readAll(original);

    const auto done = plan.run(recordsFile, log, othersFile, [](std::int64_t, std::int64_t, const std::string&) {});
    ASSERT_FALSE(done.refused) << *done.refused;
    EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
    ASSERT_EQ(done.away.size(), originals.size());
    expectPlainJson(log);
    // "Put back" as the page does it: from what cleaned.json holds.
    const auto logged = CleanUp::Away::all(log);
    EXPECT_EQ(logged, done.away);
    for (const auto& entry : logged) EXPECT_TRUE(byteNamedExists(entry.to)) << entry.to;

    const auto back = CleanUp::back(logged, log);
    EXPECT_TRUE(back.failed.empty()) << back.failed.begin()->second;
    EXPECT_EQ(back.away, logged);
    for (const auto& [original, bytes] : before) EXPECT_EQ(readAll(original), bytes) << original;
    EXPECT_TRUE(CleanUp::Away::all(log).empty());
  }
}

TEST(ByteNamedStores, HistoryRulesAndTheLogKeepEveryByte) {
  TempDir dir;
  History::Store histories;
  std::vector<Relink::Rule> rules;
  std::vector<CleanUp::Away> entries;
  for (const char* name : kByteNamed) {
    const std::string path = "/Jobs/" + std::string(name);
    History history;
    history.checks = {{.at = 1.5, .files = 1, .missing = 1, .new_ = {path}, .gone = {path + ".old"}}};
    history.missing = {{path, {path + ".prproj"}}};
    histories.emplace("/Jobs/" + std::string(name, 3), history);
    rules.push_back({path, "/Volumes/" + std::string(name)});
    entries.push_back({.from = path, .to = path + " archived", .date = 2.0, .sum = "ab"});
  }

  const std::string historyFile = dir / "history.json";
  History::writeStore(historyFile, histories, stores::Found::nothing);
  expectPlainJson(historyFile);
  const auto stored = History::loadStore(historyFile);
  EXPECT_EQ(stored.found, stores::Found::read);
  EXPECT_EQ(stored.store, histories);

  const std::string rulesFile = dir / "moved folders.json";
  Relink::Rule::write(rulesFile, rules);
  expectPlainJson(rulesFile);
  EXPECT_EQ(Relink::Rule::read(rulesFile), rules);

  // Forgetting an entry removes it, whatever bytes its paths hold.
  const std::string logFile = dir / "cleaned.json";
  CleanUp::Away::add(entries, logFile);
  expectPlainJson(logFile);
  EXPECT_EQ(CleanUp::Away::all(logFile), entries);
  CleanUp::Away::remove({entries[0], entries[2]}, logFile);
  EXPECT_EQ(CleanUp::Away::all(logFile), (std::vector<CleanUp::Away>{entries[1], entries[3]}));
}

}  // namespace
}  // namespace vantrel
