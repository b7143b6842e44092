/*
 * Checks the texts and choices of the linked-files page: the hint for a place, the counts of items
 * set aside, how many names are listed and what the bottom bar offers next. Reports are built by
 * hand from places with a standing and file counts, and nothing is read from disk. Many
 * expectations depend on which rule comes first, so several cases meet more than one rule at once.
 */
#include <gtest/gtest.h>

#include "app/state/LinkedFiles.h"
#include "app/state/Wording.h"

namespace vantrel {
namespace {

using Standing = Report::Standing;

// The path contains the file count, so places with different counts get different paths. `copies`
// counts files with a same-named copy, and `copiesThere` is how many of these are in the folder
// named by `copiesIn`.
Report::Place place(Standing standing, std::int64_t files, std::int64_t copies = 0, std::string copiesIn = "",
                    std::optional<std::int64_t> copiesThere = std::nullopt) {
  return Report::Place(standing, "Footage", "/Footage " + std::to_string(files), {"Edit"}, files, copies,
                       std::move(copiesIn), copiesThere);
}

Report placesReport(std::vector<Report::Place> places, std::int64_t projects = 1) {
  return Report("Spring", "Jobs", projects, std::move(places), {}, true);
}

TEST(LinkedFiles, PlaceDetailTakesTheFirstRuleThatApplies) {
  auto drive = place(Standing::driveOff, 2);
  drive.drive = "Archive";
  auto service = drive;
  service.drive = "Dropbox";
  service.service = true;
  auto serviceWithCopies = place(Standing::driveOff, 4, 4, "Spring › Cuts");
  serviceWithCopies.service = true;
  struct Case {
    Report::Place place;
    const char* expected;
  };
  // Copies go before the drive's state: the service place with 4 copies for 4 files gets the
  // copies sentence, not the sync advice. When the number in the named folder is known, it is set
  // against all files: 2 gives "2 of 5", while 5 of 5 needs no numbers.
  const Case cases[] = {
      {drive, "Connect Archive, then check again"},
      {service, "Not in this Mac's Dropbox. Sync that folder here, or ask its owner to share it"},
      {place(Standing::missing, 5, 3, "Spring", 2), "2 of 5 have a same-named file in Spring"},
      {place(Standing::missing, 5, 3, "Spring", 5), "Same-named files are in Spring"},
      {serviceWithCopies, "Same-named files are in Spring › Cuts"},
      {place(Standing::locked, 1), "Ask for access, then check again"},
  };
  for (const auto& c : cases) EXPECT_EQ(linkedFiles::placeDetail(c.place).toStdString(), c.expected);
}

TEST(LinkedFiles, AsideCountsWithAndWithoutUnit) {
  struct Case {
    std::int64_t count;
    std::optional<std::string> unit;
    const char* expected;
  };
  // With a unit the number is grouped and the noun follows it, plural for 0 as well. Without a
  // unit the bare digits are shown, 1200 and not 1,200.
  const Case cases[] = {{1, "folder", "1 folder"},
                        {1200, "folder", "1,200 folders"},
                        {0, "file", "0 files"},
                        {1200, std::nullopt, "1200"}};
  for (const auto& c : cases) {
    const Report::Aside aside{.name = "Skipped", .why = "", .count = c.count, .unread = false, .unit = c.unit};
    EXPECT_EQ(linkedFiles::asideCount(aside).toStdString(), c.expected);
  }
  // The name alone decides here, so these strings must match the names given to the online-only
  // groups.
  EXPECT_TRUE(linkedFiles::asideOpensOnline({.name = "Online-only files", .why = ""}));
  EXPECT_TRUE(linkedFiles::asideOpensOnline({.name = "Online-only projects", .why = ""}));
  EXPECT_FALSE(linkedFiles::asideOpensOnline({.name = "Projects that wouldn't open", .why = ""}));
}

TEST(LinkedFiles, FileNamesShowFiveOfSevenUntilExpanded) {
  struct Case {
    Standing standing;
    std::size_t names;
    bool expanded;
    std::size_t shown;
    std::optional<std::string> button;
  };
  // Six names are shown in full, while seven are cut to five with a button, so the button never
  // hides just one name. Places that are elsewhere or inside list no names, even when expanded.
  const Case cases[] = {
      {Standing::missing, 0, false, 0, std::nullopt},  {Standing::missing, 6, false, 6, std::nullopt},
      {Standing::missing, 7, false, 5, "Show all 7"},  {Standing::missing, 7, true, 7, "Show fewer"},
      {Standing::locked, 12, false, 5, "Show all 12"}, {Standing::elsewhere, 7, false, 0, std::nullopt},
      {Standing::inside, 3, true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto made = place(c.standing, static_cast<std::int64_t>(c.names));
    for (std::size_t at = 0; at < c.names; ++at) made.names.push_back("clip " + std::to_string(at) + ".mov");
    const auto names = linkedFiles::names(made, c.expanded);
    EXPECT_EQ(names.shown, c.shown) << c.names;
    EXPECT_EQ(names.button ? std::optional(names.button->toStdString()) : std::nullopt, c.button) << c.names;
  }
}

TEST(LinkedFiles, NextStepOfTheBottomBar) {
  struct Case {
    std::vector<Report::Place> places;
    std::optional<std::string> title;
    Page page;
  };
  // Relinking goes before collecting: with 1 missing, 1 on one Mac and 3 on this Mac, the step
  // covers the first 2 and leaves the 3 out. The verb is "Look for" while no file has a known
  // target. One copy is enough to change it to "Relink", and then only files with a target count:
  // 1 copy plus 1,499 synced gives 1,500.
  const Case cases[] = {
      {{place(Standing::thisMac, 12)}, "Collect 12 files", Page::collect},
      {{place(Standing::thisMac, 1), place(Standing::inside, 4)}, "Collect 1 file", Page::collect},
      {{place(Standing::missing, 1)}, "Look for 1 file", Page::relink},
      {{place(Standing::missing, 1), place(Standing::oneMac, 1), place(Standing::thisMac, 3)},
       "Look for 2 files",
       Page::relink},
      {{place(Standing::synced, 2)}, "Relink 2 files", Page::relink},
      {{place(Standing::missing, 3, 3, "Spring")}, "Relink 3 files", Page::relink},
      {{place(Standing::missing, 1500, 1, "Spring"), place(Standing::synced, 1499)},
       "Relink 1,500 files",
       Page::relink},
      {{place(Standing::inside, 9)}, std::nullopt, Page::links},
      {{}, std::nullopt, Page::links},
  };
  for (const auto& c : cases) {
    const auto step = linkedFiles::nextStep(placesReport(c.places));
    EXPECT_EQ(step ? std::optional(step->title.toStdString()) : std::nullopt, c.title);
    // The page is compared only when a step exists, so the page given in the cases without a title
    // has no effect.
    if (step && c.title) {
      EXPECT_EQ(step->page, c.page) << *c.title;
    }
  }
}

TEST(LinkedFiles, SecondLineAndPlaceWords) {
  Report one = placesReport({place(Standing::inside, 1)});
  EXPECT_EQ(linkedFiles::secondLine(one).toStdString(), "1 linked file in 1 project.");
  Report many = placesReport({place(Standing::inside, 1200)}, 3);
  EXPECT_EQ(linkedFiles::secondLine(many).toStdString(), "1,200 linked files in 3 projects.");
  Report unsure = placesReport({place(Standing::inside, 2)});
  unsure.inboundChecked = false;
  // When the inbound links were not checked, the plain count gives way to the shared detail line,
  // which must exist here because the result is dereferenced.
  EXPECT_EQ(linkedFiles::secondLine(unsure), *detailLine(unsure));

  // A day of 86,400 seconds. Five of them cross the change to summer time and land at 10:05 AM
  // instead of 9:05, still five dates later, as the last expectation needs.
  const Date day = 86400;
  one.checked = dateFromUnix(1741356309.0);  // 9:05 AM in New York, two days before summer time
  EXPECT_EQ(linkedFiles::placeWords(one, one.checked).toStdString(), "This Mac");
  EXPECT_EQ(linkedFiles::placeWords(one, one.checked + day).toStdString(), "This Mac · checked yesterday");
  EXPECT_EQ(linkedFiles::placeWords(one, one.checked + 5 * day).toStdString(), "This Mac · checked 5 days ago");
}

}  // namespace
}  // namespace vantrel
