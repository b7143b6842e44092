/*
 * Pins down the small value types and helpers that planning rests on, mostly with tables of input
 * and expected result. Rules are covered from their JSON form and store to the way they move a
 * path; then come the ways, outputs and groups, the choice of projects to write, path helpers, the
 * messages for unsuitable destinations, and the mark that tells a backup from an original. The
 * path tables work on text alone, while the store, destination and backup tests need real files,
 * links and attributes.
 */
#include <gtest/gtest.h>

#include "core/platform/PathParts.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;

TEST(RelinkRule, StoredForm) {
  struct Case {
    const char* json;
    std::optional<Relink::Rule> rule;
  };
  // Both members must be there and be strings; one that is absent or of another type makes the
  // whole rule fail to decode.
  const Case cases[] = {
      {R"({"from":"/Volumes/Old","to":"/Volumes/New"})", Relink::Rule{"/Volumes/Old", "/Volumes/New"}},
      {R"({"from":"C:\\Media","to":"/m","note":1})", Relink::Rule{"C:\\Media", "/m"}},  // unknown member ignored
      {R"({"from":"/Volumes/Old"})", std::nullopt},
      {R"({"to":"/Volumes/New"})", std::nullopt},
      {R"({"from":"/a","to":7})", std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.json);
    if (each.rule) {
      const auto rule = Relink::Rule::fromJson(json::parse(each.json));
      EXPECT_EQ(rule, *each.rule);
      // Writing gives `from` and `to` alone, so the extra `note` of the second row is not carried
      // along. The expected value passes through text once to compare it in its parsed form.
      EXPECT_EQ(json::Json(rule), json::parse(json::dump(json::Json{{"from", rule.from}, {"to", rule.to}})));
    } else {
      EXPECT_THROW(Relink::Rule::fromJson(json::parse(each.json)), json::DecodeError);
    }
  }
  // The two paths are joined by a line break. A group's id is built the same way with the number
  // of its way in front.
  EXPECT_EQ((Relink::Rule{"/Volumes/Old", "/Volumes/New"}.id()), "/Volumes/Old\n/Volumes/New");
}

TEST(RelinkRule, RulesAreSetMembersByBothTextsExactly) {
  const std::set<Relink::Rule> rules{{"/Volumes/Old", "/Volumes/A"},
                                     {"/Volumes/Old", "/Volumes/B"},
                                     {"/volumes/old", "/Volumes/A"},
                                     {"/Volumes/Old", "/Volumes/A"}};
  // The fourth entry repeats the first. The third differs only in letter case and stays separate,
  // although apply ignores case when it matches a path.
  EXPECT_EQ(rules.size(), 3u);
  Relink::Options options;
  options.rules = {{"/a", "/b"}};
  Relink::Options copy = options;
  EXPECT_EQ(copy, options);
  // Equality of options reaches into the rules, so a change to one text is enough to tell two sets
  // of options apart.
  copy.rules[0].to = "/c";
  EXPECT_NE(copy, options);
}

TEST(RelinkRule, MovedFoldersStore) {
  FolderBuilder disk;
  const std::string store = disk / "Data/moved folders.json";
  EXPECT_TRUE(Relink::Rule::read(store).empty());  // missing

  const std::vector<Relink::Rule> rules{{"/Volumes/Old", "/Volumes/New"}, {"C:\\Job", "/Users/ann/Job"}};
  // Nothing above has made the Data folder, so write has to create it as well as the file.
  Relink::Rule::write(store, rules);
  EXPECT_EQ(Relink::Rule::read(store), rules);
  EXPECT_EQ(json::parse(testing::readText(store)),
            json::parse(R"([{"from":"/Volumes/Old","to":"/Volumes/New"},{"from":"C:\\Job","to":"/Users/ann/Job"}])"));

  // Anything that does not decode as a whole counts as no rules.
  for (const char* garbage : {"", "not json", "{}", R"([{"from":"/a","to":"/b"},{"from":"/c"}])", "[1]"}) {
    // In the fourth text the first rule is good and the second lacks `to`; the good one is dropped
    // with it, so a damaged store never gives half its rules.
    disk.file("Data/moved folders.json", garbage);
    EXPECT_TRUE(Relink::Rule::read(store).empty()) << garbage;
  }
  // The file has to go first, as a folder of the same name takes its place. Reading that folder
  // gives no rules instead of throwing.
  disk.remove("Data/moved folders.json");
  disk.folder("Data/moved folders.json");
  EXPECT_TRUE(Relink::Rule::read(store).empty());
}

// A rule replaces leading folders, compared component by component. For C:/Media and
// C:\Media\Shoot/a.mov, the parts C: and Media match and are dropped, and Shoot/a.mov is joined to
// /Volumes/New.
TEST(RelinkRule, Apply) {
  struct Case {
    Relink::Rule rule;
    const char* path;
    std::optional<std::string> moved;
  };
  // The refusals mark the limits: a rule must leave at least one component over, Older does not
  // match Old, and an empty `from` matches nothing. A slash at the end of `to` is not doubled.
  const Case cases[] = {
      {{"/Volumes/Old", "/Volumes/New"}, "/Volumes/Old/Job/a.mov", "/Volumes/New/Job/a.mov"},
      {{"/volumes/OLD", "/Volumes/New"}, "/Volumes/Old/a.mov", "/Volumes/New/a.mov"},  // case ignored
      {{"/Volumes/Old", "/Volumes/New/"}, "/Volumes/Old/a.mov", "/Volumes/New/a.mov"},
      {{"/Volumes/Old/a.mov", "/x"}, "/Volumes/Old/a.mov", std::nullopt},  // as long as the path
      {{"/Volumes/Old/Job/a.mov", "/x"}, "/Volumes/Old/a.mov", std::nullopt},
      {{"/Volumes/Older", "/x"}, "/Volumes/Old/a.mov", std::nullopt},
      {{"", "/x"}, "/Volumes/Old/a.mov", std::nullopt},
      // PC paths split at both separators, whichever the rule or the link uses.
      {{"C:/Media", "/Volumes/New"}, "C:\\Media\\Shoot/a.mov", "/Volumes/New/Shoot/a.mov"},
      {{"c:\\media", "/Volumes/New"}, "C:/Media/a.mov", "/Volumes/New/a.mov"},
      {{"\\\\server\\share", "/Volumes/share"}, "\\\\server\\share\\a.mov", "/Volumes/share/a.mov"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(each.rule.apply(each.path), each.moved) << each.rule.from << " " << each.path;
  }
}

TEST(RelinkModel, WaysOutputsAndGroups) {
  // The numbers are part of a group's id, by which the user's ticks are looked up, so giving a way
  // another number would detach its ticks.
  for (int raw = 0; raw <= 4; ++raw) {
    ASSERT_TRUE(Relink::wayFromRaw(raw));
    EXPECT_EQ(static_cast<int>(*Relink::wayFromRaw(raw)), raw);
  }
  EXPECT_EQ(Relink::wayFromRaw(1), Relink::Way::rule);
  EXPECT_EQ(Relink::wayFromRaw(3), Relink::Way::guess);
  // A number outside 0 to 4 gives no way at all instead of one that does not exist.
  EXPECT_FALSE(Relink::wayFromRaw(5));
  EXPECT_FALSE(Relink::wayFromRaw(-1));

  EXPECT_EQ(Relink::Output::beside(), Relink::Output::beside());
  EXPECT_NE(Relink::Output::beside(), Relink::Output::folder());
  EXPECT_EQ(Relink::Output::replace("/Backups"), Relink::Output::replace("/Backups"));
  // Two replacing outputs with different backup folders are different outputs.
  EXPECT_NE(Relink::Output::replace("/Backups"), Relink::Output::replace("/Other"));
  EXPECT_EQ(Relink::Options().output, Relink::Output::beside());

  const Relink::Group group{.way = Relink::Way::rule, .from = "/Volumes/Old", .to = "/Volumes/New"};
  // The 1 in front is Way::rule, which keeps the same two folders apart when another way has found
  // them.
  EXPECT_EQ(group.id(), "1\n/Volumes/Old\n/Volumes/New");
  EXPECT_TRUE(group.on);
}

TEST(RelinkModel, WritesNeedTicks) {
  Relink plan("/Job");
  // A ticked project is written when it has files to relink or follows another project. That
  // leaves out a and b, which are unticked, and c, which has neither; e qualifies by following
  // alone.
  plan.projects = {{.from = "/Job/a.aep", .on = false, .files = 3},
                   {.from = "/Job/b.aep", .on = false, .follows = true},
                   {.from = "/Job/c.aep", .on = true, .files = 0},
                   {.from = "/Job/d.aep", .on = true, .files = 1},
                   {.from = "/Job/e.aep", .on = true, .follows = true}};
  std::vector<std::string> written;
  for (const auto& project : plan.writes()) written.push_back(project.from);
  EXPECT_EQ(written, (std::vector<std::string>{"/Job/d.aep", "/Job/e.aep"}));
  for (auto& project : plan.projects) project.on = false;
  EXPECT_TRUE(plan.writes().empty());
}

TEST(RelinkModel, FolderAndPathHelpers) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The result is joined with forward slashes whatever the path used. A bare name gives an empty
  // folder, a file at the top gives "/", and a share loses its two leading backslashes.
  const Case cases[] = {
      {"C:\\Media\\clip.mov", "C:/Media"},
      {"/Volumes/Drive/a.mov", "/Volumes/Drive"},
      {"clip.mov", ""},
      {"/a.mov", "/"},
      {"\\\\server\\share\\a.mov", "server/share"},
      {"Footage/a.mov", "Footage"},
  };
  for (const auto& each : cases) EXPECT_EQ(Relink::folder(each.path), each.folder) << each.path;

  using Parts = std::vector<std::string>;
  // Counting runs from the end and stops at the first difference: a.mov and Shoot match, Old and B
  // do not. The equal "/" at the front is therefore not reached.
  EXPECT_EQ(commonTail(Parts{"/", "Old", "Shoot", "A.MOV"}, Parts{"/", "B", "shoot", "a.mov"}), 2);
  // When everything matches, the root counts as a component too.
  EXPECT_EQ(commonTail(Parts{"/", "a"}, Parts{"/", "a"}), 2);
  EXPECT_EQ(commonTail(Parts{"/", "a"}, Parts{}), 0);
  // One name holds é as a single character, the other as E with a combining accent.
  EXPECT_EQ(commonTail(Parts{"Caf\u00E9"}, Parts{"CAFE\u0301"}), 1);  // composition and case ignored
  EXPECT_EQ(joinedComponents(Parts{}), "");
  EXPECT_EQ(joinedComponents(Parts{"/"}), "/");
  // The root already is a slash, so no second one is put after it.
  EXPECT_EQ(joinedComponents(Parts{"/", "Volumes", "Old"}), "/Volumes/Old");
  EXPECT_EQ(joinedComponents(Parts{"C:", "Media"}), "C:/Media");
}

TEST(RelinkModel, FullPath) {
  // The project is there because a relative link is resolved against its folder.
  const auto full = [](const char* project, const char* path) {
    return Relink::fullPath(Scan::Found{
        .project = project, .link = Link(path, Link::Use::media, Link::Entry::file), .standing = Standing::missing});
  };
  EXPECT_EQ(full("/Job/Edit.aep", "/Volumes/A/a.mov"), "/Volumes/A/a.mov");
  EXPECT_EQ(full("/Job/Edit.aep", "C:\\A\\a.mov"), "C:\\A\\a.mov");
  EXPECT_EQ(full("/Job/Edit.aep", "\\\\srv\\a.mov"), "\\\\srv\\a.mov");
  // Starting from /Job/Cuts, ".." leads to /Job and "." is dropped. Absolute paths, PC ones among
  // them, come back as they were written.
  EXPECT_EQ(full("/Job/Cuts/Edit.aep", "../Footage/./a.mov"), "/Job/Footage/a.mov");
  EXPECT_EQ(full("/Job/Edit.aep", "a.mov"), "/Job/a.mov");
}

// A destination is refused when it is the checked folder, lies below it or contains it. Links are
// resolved for the comparison; otherwise IntoShoot and Above would pass as unrelated folders.
TEST(RelinkProblem, DestinationsInsideOrAroundTheCheckedFolder) {
  FolderBuilder disk;
  // The test folder's name differs from run to run, so the expected message is put together from
  // it.
  const std::string top = PathParts::of(disk.path()).name;
  const std::string shoot = disk.folder("Shoot");
  disk.folder("Shoot/Backups");
  disk.folder("Other");
  disk.symlink("IntoShoot", shoot + "/Backups");
  disk.symlink("ShootLink", shoot);
  disk.symlink("Above", disk.path());

  struct Case {
    std::string destination;
    std::string root;
    std::optional<std::string> problem;
  };
  // The third destination does not exist yet and is judged by its parent. A root reached through
  // ShootLink is called Shoot, its real name. The last rows must pass: Other/Shoot only shares the
  // name, and Shooting only shares the first letters.
  const Case cases[] = {
      {shoot, shoot, "\u201CShoot\u201D is inside \u201CShoot\u201D. Choose a folder outside it."},
      {disk / "Shoot/Backups", shoot, "\u201CBackups\u201D is inside \u201CShoot\u201D. Choose a folder outside it."},
      {disk / "Shoot/Backups/New", shoot, "\u201CNew\u201D is inside \u201CShoot\u201D. Choose a folder outside it."},
      // A symbolic link that resolves into it is named by its own name.
      {disk / "IntoShoot", shoot, "\u201CIntoShoot\u201D is inside \u201CShoot\u201D. Choose a folder outside it."},
      {disk / "Shoot/Backups", disk / "ShootLink",
       "\u201CBackups\u201D is inside \u201CShoot\u201D. Choose a folder outside it."},
      {disk.path(), shoot,
       "\u201CShoot\u201D is in \u201C" + top + "\u201D, so they'd land inside it. Choose another folder."},
      // The checked folder and the destination both reached through links.
      {disk / "Above", disk / "ShootLink",
       "\u201CShoot\u201D is in \u201CAbove\u201D, so they'd land inside it. Choose another folder."},
      {disk / "Other", shoot, std::nullopt},
      {disk / "Other/Shoot", shoot, std::nullopt},
      {disk / "Shooting", shoot, std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Relink::problem(each.destination, each.root), each.problem) << each.destination << " " << each.root;
  }
}

TEST(RelinkBackupMark, MarkedBackupsAndTheirOriginals) {
  FolderBuilder disk;
  // Not each file system keeps user attributes, and the mark is nothing but such an attribute.
  if (!testing::userXattrsWork(disk.path())) GTEST_SKIP() << "no user attributes here";
  const std::string original = disk.file("Job/Edit.aep");
  const std::string backup = disk.file("Backups/Edit.aep");
  // The mark goes on the backup and holds both paths, the original on the first line and the
  // backup on the second. The original itself stays unmarked.
  markBackup(original, backup);
  EXPECT_EQ(asText(*Xattr::read(backup, Xattr::kBackup, 4096)), original + "\n" + backup);
  EXPECT_TRUE(isBackup(backup));
  EXPECT_FALSE(isBackup(original));

  struct Case {
    const char* name;
    std::string mark;  // empty: none
    bool backup;
  };
  const std::string copy = disk / "Copies/Edit.aep";
  // Attributes can travel with a copied file, so the mark is weighed against where the file is
  // now. It counts as no backup when it sits at the original's own path, or when the mark names
  // another path as the backup and the original no longer exists. With the original still there,
  // the copy is taken for a backup.
  const Case cases[] = {
      {"no mark", "", false},
      {"names itself as the original", copy + "\n" + backup, false},
      {"one line only", original, true},
      {"names itself as the backup", original + "\n" + copy, true},
      {"a copy while the original exists", original + "\n" + backup, true},
      {"a copy of a backup whose original is gone", disk / "Job/Gone.aep" + "\n" + backup, false},
  };
  for (const auto& each : cases) {
    disk.file("Copies/Edit.aep");
    // The file is reused by each row, so the mark of the row before has to be taken off; the first
    // row relies on there being none.
    Xattr::remove(copy, Xattr::kBackup);
    if (!each.mark.empty()) {
      ASSERT_TRUE(Xattr::write(copy, Xattr::kBackup, view(each.mark)));
    }
    EXPECT_EQ(isBackup(copy), each.backup) << each.name;
  }
  // A path with no file behind it is answered with false, not with an exception.
  EXPECT_FALSE(isBackup(disk / "nothing.aep"));
}

}  // namespace
}  // namespace vantrel
