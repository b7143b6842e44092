/*
 * Checks the texts, list and progress of the clean-up page, which are worked out from plain
 * values, chiefly a cleanPage::Shown. No files are moved and no Cleaner runs; the helpers below
 * build plans, items and outcomes directly. Most tests are tables of cases, and fields a case
 * doesn't set keep their defaults. Where a case sets several fields at once, it is often about
 * which one wins.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/CleanUpPage.h"
#include "core/cleanup/CleanUp.h"

namespace vantrel {
namespace {

using CleanShown = cleanPage::Shown;

// on is whether the item is ticked, can whether it may be put away at all. The copy's name is cut
// at the first dot, so "A.prproj" gives "A_relinked.prproj". Every item has the same size, so one
// size text fits all rows.
CleanUp::Item pageItem(const std::string& name, bool on, bool can = true, std::optional<std::string> why = {}) {
  return CleanUp::Item{.from = "/Jobs/Spring/Edit/" + name,
                       .copy = "/Jobs/Spring/Edit/" + name.substr(0, name.find('.')) + "_relinked.prproj",
                       .bytes = 2'500'000,
                       .on = on,
                       .why = std::move(why),
                       .can = can};
}

// Sets the items outright on a plan made from empty facts, so the test decides ticks and reasons,
// not the planning code.
std::shared_ptr<const CleanUp> pagePlan(std::vector<CleanUp::Item> items) {
  auto plan = std::make_shared<CleanUp>(CleanUp::Facts{});
  plan->items = std::move(items);
  return plan;
}

CleanUp::Away pageEntry(const std::string& from, const std::string& to, Date date = now()) {
  return CleanUp::Away{.from = from, .to = to, .date = date, .sum = "0"};
}

// Failures are keyed by path, so the numbered names keep them from overwriting each other: failed
// = 2 gives f0 and f1. back tells a run that put projects back from one that put them away.
Cleaner::Last ranWith(std::size_t away, std::size_t failed, bool back) {
  Cleaner::Last last{.back = back};
  for (std::size_t n = 0; n < away; ++n) {
    last.done.away.push_back(pageEntry("/Jobs/Spring/" + std::to_string(n) + ".prproj", "/Jobs/Spring/_Archive/x"));
  }
  for (std::size_t n = 0; n < failed; ++n) last.done.failed["/Jobs/Spring/f" + std::to_string(n)] = "It's locked.";
  return last;
}

TEST(CleanUpPageTest, TitleAndDetailFollowTheStateInTheirOrder) {
  const auto two = pagePlan({pageItem("A.prproj", true), pageItem("B.prproj", true)});
  const auto allOff = pagePlan({pageItem("A.prproj", false), pageItem("B.prproj", false)});
  const auto one = pagePlan({pageItem("A.prproj", true), pageItem("B.prproj", false)});
  std::vector<CleanUp::Item> many;
  for (int n = 0; n < 1234; ++n) many.push_back(pageItem(std::to_string(n) + ".prproj", true));
  const auto lots = pagePlan(std::move(many));
  const std::string problem = "The search of other folders isn't finished.";
  Cleaner::Last refused;
  refused.done.refused = "Something changed since the plan was made.";
  const CleanUp::Options unchecked{.verify = false};
  // Checking is off here too, but the Trash overrules that, so the detail must still speak of
  // copies that find their files.
  const CleanUp::Options trashUnchecked{.place = CleanUp::Place::trash(), .verify = false};

  // The rows go down the order of precedence: looking, moving, a problem, the last run's outcome,
  // the plan. For a run, the title counts what moved and the detail what stayed, so ranWith(3, 2,
  // false) gives 3 put away and 2 that stayed. A plan counts ticked items, so one ticked of two
  // gives 1. The unread note follows a plan with something to put away; with no plan, unread = 3
  // changes nothing.
  const struct Case {
    const char* what;
    CleanShown shown;
    const char* title;
    std::string detail;
  } cases[] = {
      {"looking, whatever else shows",
       {.state = Cleaner::Looking{}, .plan = two, .last = ranWith(1, 0, false), .problem = problem},
       "Checking the old projects…",
       "Reading each one with its relinked copy."},
      {"moving",
       {.state = Cleaner::Moving{0, 2, "A.prproj"}, .plan = two, .problem = problem},
       "Putting old projects away.",
       "You can close this window. The last one is finished first."},
      {"a problem before a run's outcome",
       {.state = Cleaner::Ready{}, .last = ranWith(2, 0, false), .problem = problem},
       "Search other folders first.",
       problem},
      {"a refused run",
       {.state = Cleaner::Ready{}, .plan = two, .last = refused},
       "Nothing was put away.",
       "Something changed since the plan was made."},
      {"a run that moved nothing",
       {.state = Cleaner::Ready{}, .plan = two, .last = ranWith(0, 2, false)},
       "Nothing was moved.",
       "2 projects stayed where they were."},
      {"a run with failures",
       {.state = Cleaner::Ready{}, .last = ranWith(3, 2, false)},
       "3 old projects put away.",
       "2 projects stayed where they were."},
      {"one failure",
       {.state = Cleaner::Ready{}, .last = ranWith(1, 1, true)},
       "1 old project put back.",
       "1 project stayed where it was."},
      {"put back",
       {.state = Cleaner::Ready{}, .last = ranWith(1, 0, true)},
       "1 old project put back.",
       "They're where they were."},
      {"put away",
       {.state = Cleaner::Ready{}, .last = ranWith(2, 0, false)},
       "2 old projects put away.",
       "They can be put back from here."},
      {"every item off",
       {.state = Cleaner::Ready{}, .plan = allOff},
       "Nothing to put away.",
       "Each one has a relinked copy that finds its files."},
      {"one ready, unchecked",
       {.state = Cleaner::Ready{}, .plan = one, .options = unchecked},
       "Put away 1 old project.",
       "The relinked copies aren't checked."},
      {"the Trash is always checked",
       {.state = Cleaner::Ready{}, .plan = one, .options = trashUnchecked},
       "Put away 1 old project.",
       "Each one has a relinked copy that finds its files."},
      {"grouped count, unread projects",
       {.state = Cleaner::Ready{}, .plan = lots, .unread = 1},
       "Put away 1,234 old projects.",
       "Each one has a relinked copy that finds its files. 1 project in other folders couldn't be read, and may use "
       "one of these."},
      {"no plan",
       {.state = Cleaner::Ready{}, .unread = 3},
       "Nothing to put away.",
       "Projects show up here after Relink gives them a copy."},
      {"an empty plan",
       {.state = Cleaner::Ready{}, .plan = pagePlan({})},
       "Nothing to put away.",
       "Projects show up here after Relink gives them a copy."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cleanPage::title(c.shown).toStdString(), c.title);
    EXPECT_EQ(cleanPage::detail(c.shown).toStdString(), c.detail);
  }
}

TEST(CleanUpPageTest, PlaceTextSaysTrashForEveryTrashLayout) {
  const std::string root = "/Jobs/Spring";
  // A place inside the checked folder is shown relative to it, one outside as its full folder. The
  // match must end at a slash, or Spring2 would pass for Spring. A trash is known by its layout,
  // such as Trash/files or .Trash-1000, and not by the word Trash alone.
  const struct Case {
    std::string to;
    const char* place;
  } cases[] = {
      {"/home/ann/.local/share/Trash/files/A.prproj", "Trash"},
      {"/home/ann/.local/share/Trash/files/A.prproj/Inside.prproj", "Trash"},
      {"/media/ann/Drive/.Trash-1000/files/A.prproj", "Trash"},
      {"/media/ann/Drive/.Trash/1000/files/A.prproj", "Trash"},
      {"/Volumes/Drive/.Trashes/501/A.prproj", "Trash"},
      {"/Jobs/Spring/_Archive/A.prproj", "_Archive"},
      {"/Jobs/Spring/Edit/_Archive/A.prproj", "Edit/_Archive"},
      {"/Backups/Spring/Edit/A.prproj", "/Backups/Spring/Edit"},
      // A sibling whose name merely begins with the checked folder's.
      {"/Jobs/Spring2/_Archive/A.prproj", "/Jobs/Spring2/_Archive"},
      // A folder the user named Trash is not a trash.
      {"/Backups/Trash/A.prproj", "/Backups/Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(cleanPage::placeText(pageEntry(root + "/A.prproj", c.to), root).toStdString(), c.place);
  }
}

TEST(CleanUpPageTest, TheListHoldsItsGroupsInOrder) {
  Cleaner::Last last{.back = false};
  // Given out of order, with two names that differ only in case: the rows must be sorted by path
  // and keep b and B apart.
  last.done.failed = {{"/Jobs/Spring/b.prproj", "Its copy changed."},
                      {"/Jobs/Spring/B.prproj", "It's locked."},
                      {"/Jobs/Spring/a.prproj", "It's open."}};
  // One moment serves the entries and Shown's now, so ages are exact: 3 * 86400 is 259,200
  // seconds, three days.
  const Date today = now();
  const CleanShown shown{
      .state = Cleaner::Ready{},
      .plan = pagePlan({pageItem("A.prproj", true), pageItem("C.prproj", false, true, "Its copy was saved since."),
                        pageItem("D.prproj", false, false, "Another project uses it.")}),
      .away = {pageEntry("/Jobs/Spring/Edit/E.prproj", "/Jobs/Spring/Edit/_Archive/E.prproj", today),
               pageEntry("/Jobs/Spring/F.prproj", "/Backups/Spring/F.prproj", today - 3 * 86400)},
      .last = last,
      .root = "/Jobs/Spring",
      .now = today};
  const auto lines = cleanPage::lines(shown);
  std::vector<std::string> names;
  for (const auto& line : lines) {
    names.push_back(line.objectName.toStdString() + " " + line.name.toStdString() + " | " + line.detail.toStdString() +
                    " | " + line.count.toStdString());
  }
  // Takes the size text from the page's own foot, where a plan with one ticked item sums to that
  // item's size; mid(3) drops the three characters before it.
  const std::string size = cleanPage::foot({.state = Cleaner::Ready{}, .plan = pagePlan({pageItem("X.prproj", true)})})
                               .size.mid(3)
                               .toStdString();
  // C is unticked but still counts among the 2 old projects, because it can be put away. D can't,
  // so it goes under Staying with its reason.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "sectionHead Not moved |  | 3",
                       // Plain order of the paths: upper case first.
                       "failedRow B.prproj | It's locked. | ",
                       "failedRow a.prproj | It's open. | ",
                       "failedRow b.prproj | Its copy changed. | ",
                       "sectionHead Old projects |  | 2",
                       "oldRow A.prproj | Replaced by A_relinked.prproj | " + size,
                       "oldRow C.prproj | Its copy was saved since. | " + size,
                       "sectionHead Staying |  | 1",
                       "stayingRow D.prproj | Another project uses it. | " + size,
                       "sectionHead Put away |  | 2",
                       "awayRow E.prproj | Edit/_Archive  ·  today | ",
                       "awayRow F.prproj | /Backups/Spring  ·  3 days ago | ",
                   }));
  // Old projects tick and show their path; put-away entries carry "Put back" and their place.
  EXPECT_EQ(lines[5].on, true);
  // Indexes count the heads too: 0 to 3 is Not moved, 4 to 6 Old projects, 7 and 8 Staying, 9 to
  // 11 Put away.
  EXPECT_EQ(lines[6].on, false);
  EXPECT_EQ(lines[5].tap, relinkPage::Line::Act::tick);
  EXPECT_EQ(lines[5].help.toStdString(), "/Jobs/Spring/Edit/A.prproj");
  // No value at all, unlike C's false: a staying row has no tick, and tapping it does nothing.
  EXPECT_FALSE(lines[8].on.has_value());
  EXPECT_EQ(lines[8].tap, relinkPage::Line::Act::none);
  ASSERT_EQ(lines[10].controls.size(), 1u);
  EXPECT_EQ(lines[10].controls[0].act, relinkPage::Line::Act::putBack);
  EXPECT_EQ(lines[10].controls[0].text.toStdString(), "Put back");
  // Rows show where the file is at present: from for an old project, to for one put away.
  EXPECT_EQ(lines[10].help.toStdString(), "/Jobs/Spring/Edit/_Archive/E.prproj");
}

TEST(CleanUpPageTest, ComingOnScreenReadsWhenARefusalShowsOrTheReadIsOld) {
  const Date at = 1'000'000;
  // A read goes stale after more than 60 seconds: at exactly 60 it still counts, at 61 it doesn't.
  // A problem asks for a new read even one second after the last. Moving overrules both, even with
  // a problem showing and a read 600 seconds old.
  const struct Case {
    const char* what;
    CleanShown shown;
    bool reads;
  } cases[] = {
      {"never read", {.state = Cleaner::Looking{}, .now = at}, true},
      {"read half a minute ago", {.state = Cleaner::Ready{}, .read = at - 30, .now = at}, false},
      {"read a minute ago", {.state = Cleaner::Ready{}, .read = at - 60, .now = at}, false},
      {"read 61 seconds ago", {.state = Cleaner::Ready{}, .read = at - 61, .now = at}, true},
      {"a refusal shows", {.state = Cleaner::Ready{}, .problem = "No.", .read = at - 1, .now = at}, true},
      {"files move", {.state = Cleaner::Moving{}, .problem = "No.", .read = at - 600, .now = at}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cleanPage::readsAgain(c.shown), c.reads);
  }
}

TEST(CleanUpPageTest, ProgressCountsProjects) {
  // The plural follows the total and not the number done, so 1 of 1 says project and 1 of 4 says
  // projects. The fraction is done over total: 1 of 4 gives 0.25.
  const struct Case {
    Cleaner::Moving moving;
    const char* text;
    double fraction;
  } cases[] = {
      {{0, 1, "Asking other folders once more"}, "0 of 1 project · Asking other folders once more", 0},
      {{1, 1, "A.prproj"}, "1 of 1 project · A.prproj", 1},
      {{1, 4, "B.prproj"}, "1 of 4 projects · B.prproj", 0.25},
      {{0, 1200, "C.prproj"}, "0 of 1,200 projects · C.prproj", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cleanPage::progressText(c.moving).toStdString(), c.text);
    EXPECT_DOUBLE_EQ(cleanPage::progressFraction(c.moving), c.fraction);
  }
}

}  // namespace
}  // namespace vantrel
