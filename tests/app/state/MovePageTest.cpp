/*
 * Checks the words and rows that the move page derives from a check's state, using answers built
 * in memory instead of a search of real folders. The helpers make lost links, wrap them in a
 * finished answer and say what is known of other folders. The first test feeds such answers, and
 * the states before and during a check, to the title, the subtitle and the offer to search other
 * folders. The second passes one answer through the list with different moving folders and open
 * rows, then tests directly which paths count as moving.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/MovePage.h"
#include "core/check/Report.h"

namespace vantrel {
namespace {

using Line = relinkPage::Line;

// The link's own path and the file it actually finds are the same here, so a test names each lost
// file once, by its full path.
Scan::Found moveLostLink(const std::string& project, const std::string& actual) {
  return Scan::Found{.project = project,
                     .link = Link(actual, Link::Use::media, Link::Entry::file),
                     .standing = Standing::elsewhere,
                     .actual = actual};
}

// Users and the file count are derived from the links by the same functions for every case, so
// they can't disagree with them. The numbers of checked and unread projects are free inputs and
// needn't match the projects named in the links.
MoveCheck::Done moveAnswer(std::vector<Scan::Found> links, std::int64_t projects, std::int64_t unread,
                       std::optional<Others::Known> known) {
  MoveCheck::Done done;
  done.lost.links = std::move(links);
  done.lost.projects = projects;
  done.lost.unread = unread;
  done.known = std::move(known);
  // Reads the links from the answer, since the parameter was moved from above.
  done.users = Report::users(done.lost.links, "/Jobs/Job");
  done.files = moving::distinctFiles(done.lost.links);
  return done;
}

// A missing date means a folder is listed but not fully searched. That differs from passing no
// index at all, and the subtitle words the two differently.
Others::Known moveKnown(std::optional<Date> date) {
  Others::Known known;
  known.folders = {"/Other"};
  known.searched = date;
  return known;
}

// The head's words for each kind of answer; counts of one are singular and large ones are
// grouped.
TEST(MovePageWords, HeadlineAndDetailOfEachAnswer) {
  const Date today = now();
  std::vector<Scan::Found> many;
  // Each name is different, f0 to f1233, because a repeated file would count once and the total
  // would fall short of 1,234.
  for (int n = 0; n < 1234; ++n) many.push_back(moveLostLink("/Other/Big.prproj", "/Jobs/Job/f" + std::to_string(n)));
  struct Case {
    const char* name;
    MoveCheck::Done done;
    const char* title;
    const char* subtitle;
    bool offersOthers;
  };
  // The title first reports lost files. With none lost, an incomplete search of other folders
  // outranks an unread project, as the last case shows: it has both and says "in the folders
  // checked". Other folders are offered exactly where the index or its search date is missing.
  const Case cases[] = {
      {"one file lost twice, never searched",
       moveAnswer({moveLostLink("/Other/A.prproj", "/Jobs/Job/a.mov"), moveLostLink("/Other/B.prproj", "/Jobs/Job/a.mov")}, 1, 1,
              std::nullopt),
       "1 linked file would be lost.",
       "1 project checked. Other folders aren't searched yet, so projects elsewhere may lose files too. 1 project "
       "couldn't be read.",
       true},
      {"grouped counts, one folder not searched", moveAnswer(many, 1234, 2, moveKnown(std::nullopt)),
       "1,234 linked files would be lost.",
       "1,234 projects checked. Not every other folder has been searched yet. 2 projects couldn't be read.", true},
      {"nothing, searched yesterday", moveAnswer({}, 3, 0, moveKnown(today - 86'400)), "Nothing breaks.",
       "3 projects checked. Other folders were searched yesterday.", false},
      {"nothing in what could be read", moveAnswer({}, 3, 1, moveKnown(today - 3 * 86'400)),
       "Nothing breaks in the projects that could be read.",
       "3 projects checked. Other folders were searched 3 days ago. 1 project couldn't be read.", false},
      {"nothing, not searched", moveAnswer({}, 2, 1, moveKnown(std::nullopt)), "Nothing breaks in the folders checked.",
       "2 projects checked. Not every other folder has been searched yet. 1 project couldn't be read.", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const MoveCheck::State state = test.done;
    EXPECT_EQ(movePage::title(state), QString::fromUtf8(test.title));
    EXPECT_EQ(movePage::subtitle(state, today), QString::fromUtf8(test.subtitle));
    EXPECT_EQ(movePage::offersOthers(state), test.offersOthers);
  }

  EXPECT_EQ(movePage::title(MoveCheck::Open{}), "Check a move.");
  EXPECT_EQ(movePage::subtitle(MoveCheck::Open{}, today),
            "See which projects would lose files if a folder moved or got a new name. Nothing is moved.");
  EXPECT_EQ(movePage::title(MoveCheck::Checking{}), "Checking the move\u2026");
  EXPECT_EQ(movePage::subtitle(MoveCheck::Checking{}, today), "Looking up every linked file at its new address.");
  // With a project name the subtitle tells which one is being read; without one it falls back to
  // the general sentence above.
  EXPECT_EQ(movePage::subtitle(MoveCheck::Checking{"Edit.prproj"}, today), "Reading Edit.prproj.");
  EXPECT_FALSE(movePage::offersOthers(MoveCheck::Open{}));
}

// Projects in a moving folder and those elsewhere are listed apart (a sibling whose name
// only begins with the folder's stays); an open row lists each file it loses once.
TEST(MovePageList, SectionsAndOpenRows) {
  // Six links come from four projects. Promo has three of them but loses two files, as a.mov is
  // repeated. Edit is given before Cut, yet Cut is expected first, so rows don't simply follow the
  // order of the links.
  const auto done = moveAnswer(
      {
          moveLostLink("/Jobs/Job/Edit.prproj", "/Jobs/Music/b.wav"),
          moveLostLink("/Jobs/Job/Cuts/Cut.prproj", "/Jobs/Music/c.wav"),
          moveLostLink("/Jobs/Job 2/Promo.prproj", "/Jobs/Job/a.mov"),
          moveLostLink("/Jobs/Job 2/Promo.prproj", "/Jobs/Job/z.mov"),
          moveLostLink("/Jobs/Job 2/Promo.prproj", "/Jobs/Job/a.mov"),  // the same file again
          moveLostLink("/Jobs/Jobs.prproj", "/Jobs/Job/a.mov"),
      },
      4, 0, moveKnown(now()));
  // Music moves as well, which is why projects inside Job can lose files there while they move
  // themselves.
  const std::vector<MoveCheck::Step> steps = {{.id = "1", .from = "/Jobs/Job", .to = "/Archive/Job"},
                                              {.id = "2", .from = "/Jobs/Music", .to = "/Archive/Music"}};
  // Flattens a row to one string, leaving out an empty count or icon, so a file row ends with its
  // path.
  const auto describe = [](const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
      out.push_back(line.objectName.toStdString() + " " + line.name.toStdString() +
                    (line.count.isEmpty() ? "" : " | " + line.count.toStdString()) +
                    (line.icon.empty() ? "" : " " + line.icon));
    }
    return out;
  };
  EXPECT_EQ(describe(movePage::lines(done, steps, {})), (std::vector<std::string>{
                                                            "sectionHead Projects that move | 2",
                                                            "projectRow Cut.prproj | 1 file chevron.right",
                                                            "projectRow Edit.prproj | 1 file chevron.right",
                                                            "sectionHead Projects that stay where they are | 2",
                                                            "projectRow Promo.prproj | 2 files chevron.right",
                                                            "projectRow Jobs.prproj | 1 file chevron.right",
                                                        }));
  // The last argument holds the open projects by full path; only Promo's arrow turns down and
  // gains file rows.
  EXPECT_EQ(describe(movePage::lines(done, steps, {"/Jobs/Job 2/Promo.prproj"})),
            (std::vector<std::string>{
                "sectionHead Projects that move | 2",
                "projectRow Cut.prproj | 1 file chevron.right",
                "projectRow Edit.prproj | 1 file chevron.right",
                "sectionHead Projects that stay where they are | 2",
                "projectRow Promo.prproj | 2 files chevron.down",
                "fileRow /Jobs/Job/a.mov",
                "fileRow /Jobs/Job/z.mov",
                "projectRow Jobs.prproj | 1 file chevron.right",
            }));
  // Nothing moves: one section.
  const auto stays = movePage::lines(done, {{.id = "1", .from = "/Elsewhere", .to = "/Archive"}}, {});
  EXPECT_EQ(stays.front().name, "Projects that stay where they are");
  // Counts projects, not the six links.
  EXPECT_EQ(stays.front().count, "4");

  EXPECT_TRUE(movePage::moves("/Jobs/Job", steps));
  EXPECT_TRUE(movePage::moves("/Jobs/Job/x/y.aep", steps));
  // The shared beginning "/Jobs/Job" is followed by a space, not a slash, so this is a sibling and
  // not a path inside the folder.
  EXPECT_FALSE(movePage::moves("/Jobs/Job 2/y.aep", steps));
  EXPECT_FALSE(movePage::moves("/Jobs/job/y.aep", steps));  // exact text
}

}  // namespace
}  // namespace vantrel
