/*
 * Checks how the records of a check turn into JSON and back, and how a new Scan starts. plainFound
 * leaves the optional fields unset and fullResult fills in the rest; most tests copy the full
 * record, erase or change one thing, and read it back through Scan::Result::fromJson. A missing
 * required key or a value of the wrong type has to end in json::DecodeError, while absent optional
 * keys and unknown standing words are still read. The last tests cover the words for a Standing
 * and what copies of a Scan share.
 */
#include <gtest/gtest.h>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"

namespace vantrel {
namespace {

using json::Json;

Scan::Found plainFound() {
  return Scan::Found{.project = "/Job/Edit.prproj",
                     .link = Link("/Job/a.mov", Link::Use::media, Link::Entry::file),
                     .standing = Standing::missing};
}

// The first link carries actual and stays, the second copy, so a link's three optional keys all
// occur but in different records. Tests that index links[0] and links[1] rely on this order. The
// first link is used again in others, so its JSON appears twice in the stored text.
Scan::Result fullResult() {
  Scan::Found found = plainFound();
  found.standing = Standing::inside;
  found.actual = "/Job/a.mov";
  found.onlineOnly = true;
  found.stays = false;
  Scan::Found copy = plainFound();
  copy.copy = "/Job/Old/a.mov";
  Scan::Result result{.root = "/Job"};
  result.projects = {"/Job/Edit.prproj"};
  result.autoSaves = 2;
  result.nested = 3;
  result.outputs = 4;
  result.links = {found, copy};
  result.unread = {{"/Job/Bad.aep", "This project is damaged."}};
  result.onlineOnly = {"/Job/Cloud.prproj"};
  result.others = Others::Known{.folders = {"/Other"}, .searched = 7.5, .projects = 9, .unread = 1, .links = {found}};
  return result;
}

// Json iterates its keys sorted, so the expected lists must be in alphabetical order, not in the
// order of the struct's fields.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(ScanRecords, OptionalFieldsAreLeftOut) {
  const Json found = plainFound();
  // The unset actual, copy and stays leave no key, while onlineOnly is written even when false.
  EXPECT_EQ(keysOf(found), (std::vector<std::string>{"link", "onlineOnly", "project", "standing"}));
  EXPECT_EQ(found["link"], Json(Link("/Job/a.mov", Link::Use::media, Link::Entry::file)));

  // A result made with only its root: every key but "others", counts 0.
  const Json result = Scan::Result{.root = "/Job"};
  EXPECT_EQ(
      json::dump(result),
      R"({"autoSaves":0,"links":[],"nested":0,"onlineOnly":[],"outputs":0,"projects":[],"root":"/Job","unread":{}})");

  // An empty others differs from an absent one: its empty lists and zero counts are written, and
  // just the unset searched has no key.
  const Json known = Others::Known{.folders = {}, .projects = 0, .unread = 0, .links = {}};
  EXPECT_EQ(keysOf(known), (std::vector<std::string>{"folders", "links", "projects", "unread"}));
}

TEST(ScanRecords, ReadBackWhatIsWritten) {
  const Scan::Result result = fullResult();
  const Json written = result;
  EXPECT_EQ(Scan::Result::fromJson(json::parse(json::dump(written))), result);
  EXPECT_EQ(written["links"][0]["stays"], false);
  EXPECT_EQ(written["links"][1]["copy"], "/Job/Old/a.mov");
  EXPECT_EQ(written["others"]["searched"], 7.5);
  EXPECT_EQ(written["unread"]["/Job/Bad.aep"], "This project is damaged.");

  // searched is optional inside others, so an unset one must come back unset and not as a date of
  // 0.
  Scan::Result unsearched = result;
  unsearched.others->searched.reset();
  EXPECT_EQ(Scan::Result::fromJson(Json(unsearched)), unsearched);
}

// The stored form, byte for byte: the list of recent checks holds results in it, and
// records that share their paths in memory still write each in full.
TEST(ScanRecords, TheStoredFormStaysAsItIs) {
  const std::string found =
      R"({"actual":"/Job/a.mov","link":{"isFolder":false,"path":"/Job/a.mov","use":"media"},"onlineOnly":true,)"
      R"("project":"/Job/Edit.prproj","standing":"inside","stays":false})";
  const std::string copy =
      R"({"copy":"/Job/Old/a.mov","link":{"isFolder":false,"path":"/Job/a.mov","use":"media"},"onlineOnly":false,)"
      R"("project":"/Job/Edit.prproj","standing":"missing"})";
  const std::string stored =
      R"({"autoSaves":2,"links":[)" + found + "," + copy + R"(],"nested":3,"onlineOnly":["/Job/Cloud.prproj"],)" +
      R"("others":{"folders":["/Other"],"links":[)" + found + R"(],"projects":9,"searched":7.5,"unread":1},)" +
      R"("outputs":4,"projects":["/Job/Edit.prproj"],"root":"/Job",)" +
      R"("unread":{"/Job/Bad.aep":"This project is damaged."}})";
  EXPECT_EQ(json::dump(Json(fullResult())), stored);
  // Read back, the records of a project share its path again and write the same bytes.
  const Scan::Result read = Scan::Result::fromJson(json::parse(stored));
  // Compares addresses, not texts: equal texts would pass even if each record held its own copy.
  EXPECT_EQ(&read.links[0].project.str(), &read.links[1].project.str());
  EXPECT_EQ(json::dump(Json(read)), stored);
}

TEST(ScanRecords, ARecordWithoutARequiredKeyIsNotReadable) {
  const Json full = fullResult();
  // Each round damages a fresh copy, so the error can only come from the one key that is gone.
  for (const char* key : {"root", "projects", "autoSaves", "nested", "outputs", "links", "unread", "onlineOnly"}) {
    Json damaged = full;
    damaged.erase(key);
    EXPECT_THROW(Scan::Result::fromJson(damaged), json::DecodeError) << key;
  }
  for (const char* key : {"project", "link", "standing", "onlineOnly"}) {
    Json damaged = full;
    damaged["links"][0].erase(key);
    EXPECT_THROW(Scan::Result::fromJson(damaged), json::DecodeError) << key;
  }
  // searched is not in this list, since others may lack it.
  for (const char* key : {"folders", "projects", "unread", "links"}) {
    Json damaged = full;
    damaged["others"].erase(key);
    EXPECT_THROW(Scan::Result::fromJson(damaged), json::DecodeError) << key;
  }
  struct Case {
    const char* what;
    Json::json_pointer at;
    Json value;
  };
  // In a JSON Pointer ~1 stands for a slash, so /unread/~1Job~1Bad.aep reaches the key
  // /Job/Bad.aep under unread.
  const Case wrong[] = {
      {"a standing that is not text", Json::json_pointer("/links/0/standing"), 3},
      {"a count that is not whole", Json::json_pointer("/nested"), 1.5},
      {"a message that is not text", Json::json_pointer("/unread/~1Job~1Bad.aep"), 3},
      {"a project that is not text", Json::json_pointer("/projects/0"), false},
      {"a list that is an object", Json::json_pointer("/onlineOnly"), Json::object()},
      {"a date that is not a number", Json::json_pointer("/others/searched"), "today"},
  };
  for (const auto& c : wrong) {
    Json damaged = full;
    damaged[c.at] = c.value;
    EXPECT_THROW(Scan::Result::fromJson(damaged), json::DecodeError) << c.what;
  }
  // Only the optional keys may go.
  Json lean = full;
  lean.erase("others");
  lean["links"][0].erase("actual");
  lean["links"][0].erase("stays");
  lean["links"][1].erase("copy");
  EXPECT_NO_THROW(Scan::Result::fromJson(lean));
}

// An unknown word is tolerated, unlike the number 3 in the test above, which throws. Case matters,
// so "Inside" is unknown too.
TEST(ScanRecords, AnUnknownStandingWordReadsAsMissing) {
  const Scan::Result result = fullResult();
  for (const char* word : {"lost", "Inside", ""}) {
    SCOPED_TRACE(word);
    Json stored = result;
    stored["links"][0]["standing"] = word;
    stored["others"]["links"][0]["standing"] = word;
    Scan::Result expected = result;
    expected.links[0].standing = Standing::missing;  // everything else as stored
    expected.others->links[0].standing = Standing::missing;
    EXPECT_EQ(Scan::Result::fromJson(stored), expected);
  }
}

TEST(ScanRecords, StandingWords) {
  // The eight a record can hold, each to its word and back; the report's own two are no
  // record's word.
  const std::pair<Standing, std::string_view> words[] = {
      {Standing::inside, "inside"},     {Standing::elsewhere, "elsewhere"}, {Standing::synced, "synced"},
      {Standing::possible, "possible"}, {Standing::locked, "locked"},       {Standing::driveOff, "driveOff"},
      {Standing::oneMac, "oneMac"},     {Standing::missing, "missing"}};
  for (const auto& [standing, word] : words) {
    EXPECT_EQ(standingWord(standing), word);
    EXPECT_EQ(recordStanding(word), standing) << word;
  }
  // recordStanding itself answers an unknown word with no value; it is the reading of a whole
  // record that ends in missing.
  for (const auto word : {"Inside", "", "fixed", "thisMac", "0"}) EXPECT_EQ(recordStanding(word), std::nullopt) << word;
}

TEST(ScanRecords, AScanStartsCanonicalWithItsOwnNames) {
  const Scan scan("/tmp/./", Moves({{"/a", "/b"}}, Moves::Arrival::withThisMachine));
  // The expected value goes through canonicalPath too, so the test holds whatever /tmp resolves to
  // on the machine.
  EXPECT_EQ(scan.root, canonicalPath("/tmp"));
  EXPECT_EQ(scan.moves, Moves({{"/a", "/b"}}, Moves::Arrival::withThisMachine));
  ASSERT_TRUE(scan.names);
  const Scan copy = scan;
  EXPECT_EQ(copy.names, scan.names);  // copies share the index
  // A scan built anew has an index of its own, even for the same root.
  EXPECT_NE(Scan("/tmp").names, scan.names);
  EXPECT_TRUE(Scan("/tmp").moves.pairs.empty());
  EXPECT_FALSE(Scan("/tmp").moves.alone);
}

}  // namespace
}  // namespace vantrel
