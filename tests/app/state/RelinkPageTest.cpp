/*
 * Checks the functions that turn the state of relinking into what the page shows: titles, counts,
 * progress, and the flat list of rows. They take plain values, mostly a Shown with its state,
 * plan, ticks and output, so the tests need no window and no files on disk. The helpers at the top
 * build plans and records by hand, and described() turns rows into short texts so that a whole
 * page can be compared at once. Some row details that those texts leave out are checked one by
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/state/RelinkPage.h"

namespace vantrel {
namespace {

using relinkPage::Line;
using relinkPage::Shown;

Relink::Fix relinkFix(const std::string& from, std::optional<std::string> to = std::nullopt) {
  return Relink::Fix{.from = from, .link = Link(from, Link::Use::media, Link::Entry::file), .to = std::move(to)};
}

Relink::Group relinkGroup(Relink::Way way, std::string from, std::string to, std::vector<Relink::Fix> files,
                          bool on = true, std::vector<std::string> missing = {}) {
  Relink::Group made{.way = way, .from = std::move(from), .to = std::move(to), .files = std::move(files), .on = on};
  // short_ takes the files that the group's move doesn't find; a plan row counts them as not
  // there.
  made.short_ = std::move(missing);
  return made;
}

Relink::Project relinkProject(std::string from, int files, bool on = true, bool follows = false) {
  Relink::Project made{.from = std::move(from), .on = on, .files = files, .follows = follows};
  // Cuts at the last dot, so /J/Edit.prproj becomes /J/Edit_relinked.prproj. It reads made.from
  // because the parameter has been moved from by now.
  made.to = made.from.substr(0, made.from.rfind('.')) + "_relinked.prproj";
  return made;
}

// With a backup the record stands for a replaced project, and the tests then give the same path as
// from and to.
Relink::Record relinkRecord(std::string from, std::string to, std::optional<std::string> backup = std::nullopt) {
  Relink::Record made;
  made.from = std::move(from);
  made.to = std::move(to);
  made.backup = std::move(backup);
  return made;
}

// The file count is passed in and not added up from the groups, so a plan can have groups and
// still count none, as the one with its group switched off does.
std::shared_ptr<const Relink> relinkPlanOf(std::vector<Relink::Group> groups, std::vector<Relink::Project> projects,
                                           std::vector<Relink::Fix> lost, int files) {
  auto plan = std::make_shared<Relink>("/Jobs/Spring");
  plan->groups = std::move(groups);
  plan->projects = std::move(projects);
  plan->lost = std::move(lost);
  plan->files = files;
  return plan;
}

TEST(RelinkPage, MoveTextLeavesOutSharedLeadingFoldersButKeepsTheLastOfEachSide) {
  struct Case {
    const char* from;
    const char* to;
    const char* expected;
  };
  // Leading folders are dropped as long as both sides share them and each keeps at least one.
  // /Volumes/Media/Old/Shots and /Volumes/Media/New/Shots lose two and become Old › Shots and New
  // › Shots; the shared ending stays. For /a/b and /a/b/c just the a goes, as dropping b would
  // leave the old side empty.
  const Case cases[] = {
      // Two segments are shared, but the old side's last one must stay.
      {"/a/b", "/a/b/c", "b  →  b › c"},
      {"/Volumes/Old/Shots", "/Users/me/Shots", "Volumes › Old › Shots  →  Users › me › Shots"},
      {"/Volumes/Media/Old/Shots", "/Volumes/Media/New/Shots", "Old › Shots  →  New › Shots"},
      // The old side may be a PC path: split at backslashes too.
      {"D:\\Job\\Footage", "/Volumes/Job/Footage", "D: › Job › Footage  →  Volumes › Job › Footage"},
      {"\\\\server\\share\\Job", "/Volumes/share/Job", "server › share › Job  →  Volumes › share › Job"},
      // The new side is this machine's: a backslash there is part of a name.
      {"/x/a", "/x/a\\b", "a  →  a\\b"},
      // One-part paths keep their one part.
      {"/a", "/b", "a  →  b"},
      {"/a", "/a/b", "a  →  a › b"},
      {"clip", "/clip", "clip  →  clip"},
      // Equal paths come back as they are.
      {"/Volumes/Media", "/Volumes/Media", "/Volumes/Media"},
  };
  for (const auto& c : cases) EXPECT_EQ(relinkPage::moveText(c.from, c.to), c.expected) << c.from << " " << c.to;
  // Empty parts from doubled or trailing separators are dropped, and both kinds of slash split.
  EXPECT_EQ(relinkPage::splitPath("//a\\\\b/"), (std::vector<std::string>{"a", "b"}));
}

TEST(RelinkPage, LostFoldersGroupUnderTheShallowestLostFolderAndSortByCountThenPath) {
  struct Case {
    const char* what;
    std::vector<std::string> lost;
    // Each key with the fixes under it, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  };
  // A folder becomes a key when a file is lost directly in it and no folder above it has lost one.
  // /x/a takes in /x/a/b, while /x is no key, as nothing is missing in it directly. The top folder
  // is the exception: it doesn't take in /x. The deeper file may come first in the list, as with
  // the one in Sub, and still joins C:/Job. Text order puts capitals before small letters, so /Z
  // comes before /a.
  const Case cases[] = {
      {"nested folders join the shallowest; a shared prefix without a separator does not",
       {"/x/a/1.mov", "/x/c/2.mov", "/x/a/b/3.mov", "/x/ab/4.mov", "/x/a/5.mov"},
       {{"/x/a", {"/x/a/1.mov", "/x/a/b/3.mov", "/x/a/5.mov"}}, {"/x/ab", {"/x/ab/4.mov"}}, {"/x/c", {"/x/c/2.mov"}}}},
      {"more files first, then the smaller path in text order",
       {"/z/1.mov", "/b/2.mov", "/a/3.mov", "/b/4.mov", "/Z/5.mov"},
       {{"/b", {"/b/2.mov", "/b/4.mov"}}, {"/Z", {"/Z/5.mov"}}, {"/a", {"/a/3.mov"}}, {"/z", {"/z/1.mov"}}}},
      {"PC paths, keyed by the core's folder of them",
       {"C:\\Job\\Sub\\b.mov", "C:\\Job\\a.mov", "D:\\Other\\c.mov"},
       {{"C:/Job", {"C:\\Job\\Sub\\b.mov", "C:\\Job\\a.mov"}}, {"D:/Other", {"D:\\Other\\c.mov"}}}},
      {"the top folder holds only its own; a bare name keeps to itself",
       {"/a.mov", "/x/b.mov", "c.mov", "/x/d.mov"},
       {{"/x", {"/x/b.mov", "/x/d.mov"}}, {"", {"c.mov"}}, {"/", {"/a.mov"}}}},
  };
  for (const auto& c : cases) {
    std::vector<Relink::Fix> lost;
    for (const auto& path : c.lost) lost.push_back(relinkFix(path));
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    // The folders point at fixes and don't hold copies, so lost has to outlive this loop.
    for (const auto& folder : relinkPage::lostFolders(lost)) {
      std::vector<std::string> froms;
      for (const auto* one : folder.fixes) froms.push_back(one->from);
      got.emplace_back(folder.key, froms);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(RelinkPage, TitleAndSubtitleOfEachState) {
  const auto threeFiles = relinkPlanOf(
      {relinkGroup(Relink::Way::moved, "/Old", "/New",
                   {relinkFix("/Old/a", "/New/a"), relinkFix("/Old/b", "/New/b"), relinkFix("/Old/c", "/New/c")})},
      {relinkProject("/Jobs/Spring/Edit.prproj", 3)}, {}, 3);
  // Nothing to fix but a switched-off group of three files.
  const auto offGroup =
      relinkPlanOf({relinkGroup(Relink::Way::guess, "/Old", "/New",
                                {relinkFix("/Old/a"), relinkFix("/Old/b"), relinkFix("/Old/c")}, false)},
                   {}, {}, 0);
  const auto oneLost = relinkPlanOf({}, {}, {relinkFix("/Gone/a.mov")}, 0);
  const auto made = [](std::vector<Relink::Record> records, std::vector<std::string> gaps,
                       std::map<std::string, std::string> failed, bool stopped) {
    return Relink::Done{
        .made = std::move(records), .gaps = std::move(gaps), .failed = std::move(failed), .stopped = stopped};
  };
  // One record of each kind. The subtitle's wording follows the first one: copy then over reads as
  // 2 projects that got a copy, over then copy as 2 projects replaced.
  const auto copy = relinkRecord("/J/Edit.prproj", "/J/Edit_relinked.prproj");
  const auto over = relinkRecord("/J/Cut.prproj", "/J/Cut.prproj", "/Backups/Cut.prproj");
  struct Case {
    const char* what;
    Shown shown;
    const char* title;
    const char* subtitle;
  };
  // The problems in a title are gaps and failures: one gap gives 1, two failures give 2. A stopped
  // run puts its own sentence before the rest, and with nothing made that sentence stays alone,
  // trailing space included. The backup folder is named by its last part, so /Backups/Kept reads
  // as Kept. With no files in the plan the title falls back to files still to find, and these
  // include the three in the switched-off group.
  const Case cases[] = {
      {"looking at nothing yet",
       {.state = relinkPage::Looking{0}},
       "Looking for the files…",
       "Comparing names in this folder."},
      {"looking", {.state = relinkPage::Looking{1200}}, "Looking for the files…", "1,200 items looked at."},
      {"looking at one", {.state = relinkPage::Looking{1}}, "Looking for the files…", "1 item looked at."},
      {"writing",
       {.state = relinkPage::Writing{1, 4, "Edit.prproj"}, .name = "Spring"},
       "Relinking Spring.",
       "You can close this window. Relinking goes on."},
      {"done, nothing made", {.state = made({}, {}, {}, false)}, "Nothing was relinked.", ""},
      {"stopped, nothing made",
       {.state = made({}, {}, {}, true)},
       "Nothing was relinked.",
       "Stopped. Finished projects were kept. "},
      {"done cleanly",
       {.state = made({copy}, {}, {}, false)},
       "Relinked.",
       "1 project got a copy that finds its files. Each one was read again to check."},
      {"one gap is one problem",
       {.state = made({copy, over}, {"clip.mov, used by Edit"}, {}, false)},
       "Relinked, with 1 problem.",
       "2 projects got a copy that finds its files. Each one was read again to check."},
      {"two failures, the first record replaced",
       {.state = made({over, copy}, {}, {{"/a", "x"}, {"/b", "y"}}, true)},
       "Relinked, with 2 problems.",
       "Stopped. Finished projects were kept. 2 projects replaced, with backups kept. Each one was read again to "
       "check."},
      {"ready to write copies",
       {.state = relinkPage::Ready{}, .plan = threeFiles},
       "Relink 3 files.",
       "Each project gets a copy that finds its files. The originals aren't touched."},
      {"ready to replace",
       {.state = relinkPage::Ready{}, .plan = threeFiles, .output = Relink::Output::replace("/Backups/Kept")},
       "Relink 3 files.",
       "The originals are kept in Kept, then replaced."},
      {"ready without a plan", {.state = relinkPage::Ready{}}, "Nothing to relink.", "Every project finds its files."},
      {"a switched-off group counts as files to find",
       {.state = relinkPage::Ready{}, .plan = offGroup},
       "3 files to find.",
       "Choose where they are now, or look in another folder or drive."},
      {"one lost",
       {.state = relinkPage::Ready{}, .plan = oneLost},
       "1 file to find.",
       "Choose where they are now, or look in another folder or drive."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relinkPage::title(c.shown).toStdString(), c.title) << c.what;
    EXPECT_EQ(relinkPage::subtitle(c.shown).toStdString(), c.subtitle) << c.what;
  }
}

TEST(RelinkPage, FootCountsProgressAndTheRelinkButton) {
  // C has no files to relink, so two of the three projects count.
  const auto plan = relinkPlanOf(
      {relinkGroup(Relink::Way::moved, "/Old", "/New", {relinkFix("/Old/a", "/New/a")})},
      {relinkProject("/J/A.prproj", 1), relinkProject("/J/B.prproj", 1), relinkProject("/J/C.prproj", 0)}, {}, 1);
  const auto none = relinkPlanOf({}, {relinkProject("/J/A.prproj", 0)}, {relinkFix("/Gone/x")}, 0);
  struct Case {
    const char* what;
    Shown shown;
    const char* count;
    const char* estimate;
    bool relink;
  };
  // The button needs three things: the Ready state, a plan with something to write, and one that
  // isn't stale. The count needs just the plan, so it stays while a new look is under way.
  const Case cases[] = {
      {"ready", {.state = relinkPage::Ready{}, .plan = plan}, "2 projects", "", true},
      {"with an estimate",
       {.state = relinkPage::Ready{}, .plan = plan, .estimate = QStringLiteral("about 3 min")},
       "2 projects",
       " · about 3 min",
       true},
      {"stale keeps the count but not the button",
       {.state = relinkPage::Ready{}, .plan = plan, .stale = true},
       "2 projects",
       "",
       false},
      {"looking keeps the last plan's count", {.state = relinkPage::Looking{5}, .plan = plan}, "2 projects", "", false},
      {"nothing to write", {.state = relinkPage::Ready{}, .plan = none}, "", "", false},
      {"no plan", {.state = relinkPage::Ready{}}, "", "", false},
  };
  for (const auto& c : cases) {
    const auto text = relinkPage::countText(c.shown);
    EXPECT_EQ(text.count.toStdString(), c.count) << c.what;
    EXPECT_EQ(text.estimate.toStdString(), c.estimate) << c.what;
    EXPECT_EQ(relinkPage::canRelink(c.shown), c.relink) << c.what;
  }

  // Numbers get a thousands separator, and the word follows the total: 1 project, 1,200 projects.
  EXPECT_EQ(relinkPage::progressText({3, 1200, "Edit.prproj"}).toStdString(), "3 of 1,200 projects · Edit.prproj");
  EXPECT_EQ(relinkPage::progressText({0, 1, "A.aep"}).toStdString(), "0 of 1 project · A.aep");
  EXPECT_DOUBLE_EQ(relinkPage::progressFraction({1, 4, ""}), 0.25);
  // Below two projects the fraction is the count done itself.
  EXPECT_DOUBLE_EQ(relinkPage::progressFraction({1, 1, ""}), 1.0);
  EXPECT_DOUBLE_EQ(relinkPage::progressFraction({0, 0, ""}), 0.0);

  // Cleaning up is offered once at least one project got a copy beside its original. Replaced
  // projects alone don't count, nor does an empty result.
  EXPECT_FALSE(relinkPage::offersCleanUp({.made = {relinkRecord("/a", "/a", "/b/a")}}));
  EXPECT_TRUE(
      relinkPage::offersCleanUp({.made = {relinkRecord("/a", "/a", "/b/a"), relinkRecord("/c", "/c_relinked")}}));
  EXPECT_FALSE(relinkPage::offersCleanUp({}));
}

// Renders each row as object name, name, detail after a bar, count in square brackets, tick state,
// end text in angle brackets and controls in braces. Empty parts are left out, so a part that
// turns up where none belongs fails the comparison too. Icon, tap, help and enabled aren't
// included.
std::vector<std::string> described(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string text = line.objectName.toStdString() + ": " + line.name.toStdString();
    if (!line.detail.isEmpty()) text += " | " + line.detail.toStdString();
    if (!line.count.isEmpty()) text += " [" + line.count.toStdString() + "]";
    // on is optional: a row without a tick state prints nothing here, which differs from one that
    // is off.
    if (line.on) text += *line.on ? " (on)" : " (off)";
    if (!line.endText.isEmpty()) text += " <" + line.endText.toStdString() + ">";
    for (const auto& control : line.controls) {
      text += " {" + (control.text.isEmpty() ? control.symbol : control.text.toStdString()) + "}";
    }
    out.push_back(text);
  }
  return out;
}

TEST(RelinkPage, ThePlanListsEverySectionInOrder) {
  auto rule = relinkGroup(Relink::Way::rule, "/Volumes/Old/Shots", "/Volumes/Media/Shots",
                          {relinkFix("/Volumes/Old/Shots/a.mov", "/Volumes/Media/Shots/a.mov"),
                           relinkFix("/Volumes/Old/Shots/b.mov", "/Volumes/Media/Shots/b.mov")},
                          true, {"/Volumes/Old/Shots/c.mov"});
  const auto picked = relinkGroup(Relink::Way::picked, "/Volumes/Old/Logo.png", "/Users/me/Logo.png",
                                  {relinkFix("/Volumes/Old/Logo.png", "/Users/me/Logo.png")});
  const auto guess = relinkGroup(Relink::Way::guess, "/Volumes/X/Music", "/Users/me/Music",
                                 {relinkFix("/Volumes/X/Music/song.wav", "/Users/me/Music/song.wav")}, false);
  // One project per case: Edit is written, Off is switched off and keeps its row without files,
  // Plain has nothing to change and gets no row, Comp has no files of its own but uses a project
  // that gets a copy, and Left has files but is switched off. Edit and Comp make the heading's 2.
  const auto plan = relinkPlanOf(
      {rule, picked, guess},
      {relinkProject("/J/Edit.prproj", 3), relinkProject("/J/Off.prproj", 0, false),
       relinkProject("/J/Plain.prproj", 0), relinkProject("/J/Comp.aep", 0, true, true),
       relinkProject("/J/Left.prproj", 2, false)},
      {relinkFix("/Volumes/Gone/Sub/x.mov"), relinkFix("/Volumes/Gone/y.mov"), relinkFix("/Volumes/Far/z.mov")}, 3);
  Shown shown{.state = relinkPage::Ready{},
              .plan = plan,
              .ticks = {{"/J/Off.prproj", false}},
              .more = Relink::Suggestion{.rule = {"/Volumes/Old/Music", "/Users/me/Music"}, .files = 3}};
  // Open rows are named by id, for a group, or by folder key, for lost files. A group or folder
  // that isn't in this set shows its own row alone, with a chevron to the right.
  const std::set<std::string> open{rule.id(), "/Volumes/Gone"};
  // Found counts 3, two from the rule and one picked; the guess has its own section. A group of
  // one file is named after the file and shows its new path, one of several after the new folder.
  // x.mov lies in Gone/Sub but is listed under Gone, which comes before Far because it has lost
  // more.
  const std::vector<std::string> expected = {
      "sectionHead: Moved the same way",
      "suggestionRow: 3 more files would be found | Volumes › Old › Music  →  Users › me › Music {Use it}",
      "sectionHead: Found [3]",
      "groupRow: Shots | 1 file not there  ·  Old › Shots  →  Media › Shots [2] (on) {xmark} {chevron.down}",
      "fileRow: /Volumes/Media/Shots/a.mov {Choose…}",
      "fileRow: /Volumes/Media/Shots/b.mov {Choose…}",
      "shortRow: /Volumes/Old/Shots/c.mov <not there>",
      "groupRow: Logo.png | /Users/me/Logo.png [1] (on) {chevron.right}",
      "sectionHead: Same name, maybe not the same file [1]",
      "groupRow: song.wav | /Users/me/Music/song.wav [1] (off) {chevron.right}",
      "sectionHead: Not found yet [3]",
      "folderRow: Gone | /Volumes/Gone [2] {Choose folder…}",
      "fileRow: x.mov {Choose…}",
      "fileRow: y.mov {Choose…}",
      "folderRow: Far | /Volumes/Far [1] {Choose folder…}",
      // The count is of the projects written, not of the rows.
      "sectionHead: Projects [2]",
      "projectRow: Edit.prproj | Becomes Edit_relinked.prproj [3 files] (on)",
      "projectRow: Off.prproj | Left as it is (off)",
      "projectRow: Comp.aep | Uses a project that gets a copy (on)",
      "projectRow: Left.prproj | Left as it is [2 files] (off)",
  };
  EXPECT_EQ(described(relinkPage::lines(shown, open)), expected);

  // The group row's tooltip, a folder row's chevron, and the acts with what they take.
  const auto lines = relinkPage::lines(shown, open);
  // The positions follow the expected list above, so a row added there shifts them: 3 is the
  // rule's group, 11 and 14 are the lost folders Gone and Far, 12 is x.mov.
  const auto& ruleRow = lines[3];
  EXPECT_EQ(ruleRow.help.toStdString(), "/Volumes/Old/Shots\n/Volumes/Media/Shots");
  EXPECT_EQ(ruleRow.id, rule.id());
  EXPECT_EQ(ruleRow.tap, Line::Act::tick);
  EXPECT_EQ(ruleRow.controls[0].act, Line::Act::forget);
  EXPECT_EQ(ruleRow.controls[0].help.toStdString(), "Forget this move");
  EXPECT_EQ(ruleRow.from, "/Volumes/Old/Shots");
  EXPECT_EQ(ruleRow.to, "/Volumes/Media/Shots");
  EXPECT_EQ(lines[11].icon, "chevron.down");
  EXPECT_EQ(lines[14].icon, "chevron.right");
  EXPECT_EQ(lines[11].tap, Line::Act::toggle);
  ASSERT_TRUE(lines[12].fix.has_value());
  // The row shows just x.mov, but its fix keeps the whole old path.
  EXPECT_EQ(lines[12].fix->from, "/Volumes/Gone/Sub/x.mov");

  // Replacing: the written project reads "Replaced"; while writing its row is off.
  shown.output = Relink::Output::replace("/Backups");
  shown.state = relinkPage::Writing{0, 2, ""};
  const auto writing = relinkPage::lines(shown, {});
  // Found by id, since with no row open the positions differ.
  const auto edit =
      std::find_if(writing.begin(), writing.end(), [](const Line& line) { return line.id == "/J/Edit.prproj"; });
  ASSERT_NE(edit, writing.end());
  EXPECT_EQ(edit->detail.toStdString(), "Replaced");
  EXPECT_FALSE(edit->enabled);
}

TEST(RelinkPage, SectionsAreLeftOutWhenEmptyAndOneFileIsSingular) {
  // possible lands under the same heading as guess. Quiet has nothing to change, so its row is
  // left out and the Projects heading with it.
  const auto plan = relinkPlanOf({relinkGroup(Relink::Way::possible, "/a", "/b",
                                              {relinkFix("/a/1.mov", "/b/1.mov"), relinkFix("/a/2.mov", "/b/2.mov")})},
                                 {relinkProject("/J/Quiet.prproj", 0)}, {}, 2);
  const Shown shown{.state = relinkPage::Ready{},
                    .plan = plan,
                    .more = Relink::Suggestion{.rule = {"/Volumes/Old", "/Volumes/New"}, .files = 1}};
  const std::vector<std::string> expected = {
      "sectionHead: Moved the same way",
      "suggestionRow: 1 more file would be found | Old  →  New {Use it}",
      "sectionHead: Same name, maybe not the same file [2]",
      // Two fixes: the new folder's name and the move.
      "groupRow: b | a  →  b [2] (on) {chevron.right}",
  };
  EXPECT_EQ(described(relinkPage::lines(shown, {})), expected);
  EXPECT_TRUE(relinkPage::lines({.state = relinkPage::Ready{}}, {}).empty());
}

TEST(RelinkPage, TheResultPaneListsFailuresByPathGapsAndCopies) {
  // Gaps keep the order given, z before a, while failures are sorted by path: /J/a/Z.prproj comes
  // before /J/b/A.prproj. A project with a copy shows its folder, a replaced one its backup.
  const Relink::Done done{
      .made = {relinkRecord("/J/Edit.prproj", "/J/Edit_relinked.prproj"),
               relinkRecord("/J/Cut.prproj", "/J/Cut.prproj", "/Backups/Cut.prproj")},
      .gaps = {"z.mov, used by Edit_relinked.prproj", "a.mov, used by Edit_relinked.prproj"},
      // Ordered by the whole path, not by the name shown.
      .failed = {{"/J/b/A.prproj", "It's locked."}, {"/J/a/Z.prproj", "It was saved while this was running."}},
      .stopped = false};
  const std::vector<std::string> expected = {
      "sectionHead: Left as they were [2]",
      "failedRow: Z.prproj | It was saved while this was running.",
      "failedRow: A.prproj | It's locked.",
      "sectionHead: Still not found [2]",
      "gapRow: z.mov, used by Edit_relinked.prproj",
      "gapRow: a.mov, used by Edit_relinked.prproj",
      "sectionHead: Relinked [2]",
      "madeRow: Edit_relinked.prproj | /J {Open}",
      "madeRow: Cut.prproj | Backup: /Backups/Cut.prproj {Open}",
  };
  // The plan is not shown in the result.
  const auto plan = relinkPlanOf({}, {relinkProject("/J/Edit.prproj", 1)}, {relinkFix("/x/y")}, 1);
  const auto lines = relinkPage::lines({.state = done, .plan = plan}, {});
  EXPECT_EQ(described(lines), expected);
  EXPECT_EQ(lines.back().from, "/J/Cut.prproj");
  EXPECT_EQ(lines.back().controls[0].act, Line::Act::open);
}

}  // namespace
}  // namespace vantrel
