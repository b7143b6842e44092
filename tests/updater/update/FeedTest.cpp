/*
 * Follows an update feed from its address to the item that is offered: allowedProtocol decides
 * what may be fetched, parseFeed turns the JSON text into items, and newestItem picks one of them.
 * The feeds come from itemOf and feedOf, whose items are complete and signed until a test breaks a
 * field. The tests hold parseFeed to two levels of failure: an unusable item is left out while its
 * neighbours stay, but a document without an array of items is refused as a whole.
 */
#include <gtest/gtest.h>

#include "tests/updater/update/UpdateFixtures.h"
#include "updater/update/Feed.h"
#include "updater/update/Fetch.h"
#include "updater/update/Refused.h"

namespace vantrel::update {
namespace {

using testing::FeedItem;
using testing::KeyPair;

TEST(UpdateFeed, FetchesOnlyHttpsOrTheLoopbackAddress) {
  struct Address {
    std::string text;
    std::optional<std::string> protocol;
  };
  const Address addresses[] = {
      {"https://updates.example.com/feed.json", "https"},
      {"http://127.0.0.1:8080/feed.json", "http"},
      {"http://updates.example.com/feed.json", std::nullopt},
      {"http://localhost:8080/feed.json", std::nullopt},
      {"http://127.0.0.2/feed.json", std::nullopt},
      {"ftp://updates.example.com/feed.json", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& address : addresses) {
    EXPECT_EQ(allowedProtocol(address.text), address.protocol) << address.text;
  }
}

class UpdateFeedItems : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so each one signs with a key pair of its
  // own.
  const KeyPair keys = KeyPair::make();
  const std::string feedAddress = "https://updates.example.com/vantrel/feed.json";

  // The address is a bare file name such as "Vantrel-2.tar.gz", which parseFeed must resolve
  // against feedAddress. An empty channel is not written to the feed.
  FeedItem item(const std::string& build, const std::string& channel = "") const {
    FeedItem made = testing::itemOf("archive of " + build, keys, build, "Vantrel-" + build + ".tar.gz");
    made.channel = channel;
    return made;
  }
  static std::vector<std::string> builds(const std::vector<Item>& items) {
    std::vector<std::string> found;
    for (const auto& entry : items) found.push_back(entry.build);
    return found;
  }
};

TEST_F(UpdateFeedItems, ReadsItemsAndResolvesTheirAddressesAgainstTheFeed) {
  FeedItem absolute = item("3");
  absolute.url = "https://cdn.example.com/Vantrel-3.tar.gz";
  const auto items = parseFeed(testing::feedOf({item("2", "canary"), absolute}), feedAddress);
  ASSERT_EQ(items.size(), 2u);
  // The relative name replaces the last part of the feed's address, "feed.json", and keeps the
  // folder "/vantrel/".
  EXPECT_EQ(items[0].url, "https://updates.example.com/vantrel/Vantrel-2.tar.gz");
  EXPECT_EQ(items[0].channel, "canary");
  EXPECT_EQ(items[0].buildNumber, 2u);
  EXPECT_EQ(items[0].version, "2.0");
  EXPECT_EQ(items[0].notes, "Notes of build 2.");
  EXPECT_EQ(items[1].url, "https://cdn.example.com/Vantrel-3.tar.gz");
  EXPECT_EQ(items[1].channel, "");
}

TEST_F(UpdateFeedItems, LeavesOutItemsItCannotUse) {
  // Eight copies of a good item, each with one field broken, so that each has a single reason to
  // be left out.
  std::vector<FeedItem> bad(8, item("9"));
  bad[0].build = "9a";
  bad[1].build = "";
  bad[2].sha256 = "ABCDEF";
  bad[3].signature = "not base64!";
  bad[4].size = 0;
  // These 19 digits would still fit in 64 bits, so it is the limit on digits that is tested here,
  // not an overflow.
  bad[5].build = "1234567890123456789";  // beyond 18 digits
  // The length stays right and one character is no hexadecimal digit.
  bad[6].sha256[0] = 'G';
  // One more than a signed 64-bit number can hold.
  bad[7].size = 1ull << 63;
  std::vector<FeedItem> all = bad;
  // The good item comes last, so the parser has to get past all the bad ones to reach it.
  all.push_back(item("4"));
  EXPECT_EQ(builds(parseFeed(testing::feedOf(all), feedAddress)), std::vector<std::string>{"4"});
  // Missing fields and fields of the wrong kind.
  const auto odd = parseFeed(R"({"items": [1, {"version": "2"}, {"version": 2, "build": "2", "url": "a",
      "size": 1, "sha256": "", "signature": ""}, {"build": "5", "size": -1}]})",
                             feedAddress);
  EXPECT_TRUE(odd.empty());
}

TEST_F(UpdateFeedItems, RefusesADocumentThatIsNoFeed) {
  for (const std::string text : {"", "[]", "{\"items\": {}}", "{\"entries\": []}", "{\"items\": [", "null"}) {
    try {
      parseFeed(text, feedAddress);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Refused& refused) {
      EXPECT_EQ(refused.error().refusal, Refusal::badFeed) << text;
      EXPECT_EQ(refused.error().sentence, "The update feed is not a feed of updates.");
    }
  }
}

TEST_F(UpdateFeedItems, PicksTheHighestBuildAboveTheInstalledOneOnAnAllowedChannel) {
  // The highest build stands neither first nor last. With no channels allowed 3, 12 and 2 remain,
  // and 12 is picked.
  const auto items = parseFeed(
      testing::feedOf({item("3"), item("12"), item("20", "canary"), item("15", "beta"), item("2")}), feedAddress);
  struct Case {
    std::uint64_t installed;
    std::set<std::string> channels;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {1, {}, "12"},  // numeric order, not text order ("3" > "12" as text)
      {1, {"canary"}, "20"},
      {1, {"beta", "canary"}, "20"},
      {1, {"beta"}, "15"},
      {12, {}, std::nullopt},  // the same build is no update
      {13, {}, std::nullopt},  // nor is a lower one
      {20, {"canary"}, std::nullopt},
  };
  for (const auto& test : cases) {
    const auto found = newestItem(items, test.installed, test.channels);
    EXPECT_EQ(found ? std::optional(found->build) : std::nullopt, test.expected) << test.installed;
  }
}

}  // namespace
}  // namespace vantrel::update
