/*
 * Checks the plain-text diagnostic built from a check's report and a set of facts about the
 * machine. The facts are fixed here, so the expected text doesn't depend on the computer running
 * the tests. Paths are first turned into words for kinds of places, and those words then appear in
 * the summary in place of the paths. Names and full paths are expected only when the caller asks
 * for them.
 */
#include "app/state/Diagnostic.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "core/check/Report.h"
#include "core/check/Result.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

DiagnosticFacts editorFacts() {
  DiagnosticFacts facts;
  facts.version = "1.4.2";
  facts.system = "Linux 6.1.0, Intel chip";
  facts.home = "/Users/editor";
  // The three answers lead to three wordings: true gives an external drive, false a server, and no
  // value a drive that isn't connected.
  facts.localDrive = [](const DrivePath& drive) -> std::optional<bool> {
    if (drive.name == "Footage") return true;
    if (drive.name == "Share") return false;
    return std::nullopt;
  };
  return facts;
}

// Backslash paths and drive letters are recognised by form alone, while paths under /Volumes
// depend on the drive callback. /Users/editor2 counts as this Mac although it isn't the home
// folder itself, but /Users/guest is another Mac.
TEST(Diagnostic, WhereWordsNamesKindsOfPlaces) {
  const struct {
    std::string path;
    std::string words;
  } cases[] = {
      {"/Users/editor/Library/CloudStorage/Dropbox/a.mov", "Dropbox"},
      {"/Users/editor/Library/CloudStorage/GoogleDrive-ed@example.com/My Drive/a.mov", "Google Drive"},
      {"C:\\Media\\a.mov", "a Windows PC"},
      {"\\\\server\\media\\a.mov", "a Windows PC"},
      {"/Volumes/Footage/a.mov", "an external drive"},
      {"/Volumes/Share/a.mov", "a server"},
      {"/Volumes/Gone/a.mov", "a drive that isn't connected"},
      {"/Users/guest/a.mov", "another Mac"},
      {"/Users/editor2/a.mov", "this Mac"},
      {"/Users/editor/a.mov", "this Mac"},
      {"/Library/Media/a.mov", "this Mac"},
  };
  for (const auto& c : cases) EXPECT_EQ(whereWords(c.path, editorFacts()), c.words) << c.path;
}

Scan::Found foundAt(const std::string& project, const std::string& path, Standing standing) {
  return Scan::Found{.project = project, .link = testing::media(path), .standing = standing};
}

TEST(Diagnostic, SummaryWithoutAndWithNames) {
  EXPECT_EQ(diagnostic(nullptr, Naming::countsOnly, editorFacts()),
            "Vantrel 1.4.2\nLinux 6.1.0, Intel chip\nNo folder checked yet.");

  // Holds the default locale so it can be put back at the end. The thousands comma in "1,204"
  // depends on the locale, and the default is shared by the whole process.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Scan::Result result{.root = "/Volumes/Footage/Job"};
  for (int n = 0; n < 1204; ++n) result.projects.push_back("/Volumes/Footage/Job/E" + std::to_string(n) + ".prproj");
  const std::string edit = "/Volumes/Footage/Job/Edit.prproj";
  // The file inside the folder is counted, but its place is left out of "Links go to", which
  // therefore lists just the two places of the missing files.
  result.links = {foundAt(edit, "/Volumes/Gone/a.mov", Standing::missing),
                  foundAt(edit, "/Users/editor/Library/CloudStorage/Dropbox/b.mov", Standing::missing),
                  foundAt(edit, "/Volumes/Footage/Job/c.mov", Standing::inside)};
  // Extensions are grouped without regard to case, so a.aep and b.AEP give "2 not read: .aep". A
  // path with no extension is counted under folders, and that group comes first.
  result.unread = {{"/x/a.aep", "damaged"}, {"/x/b.AEP", "damaged"}, {"/x/Folder", "can't open"}};
  const Report report(result);
  EXPECT_EQ(diagnostic(&report, Naming::countsOnly, editorFacts()),
            "Vantrel 1.4.2\nLinux 6.1.0, Intel chip\n\n"
            "Last check: 1,204 projects, on an external drive\n"
            "2 missing\n1 inside this folder\n"
            "1 not read: folders\n2 not read: .aep\n"
            "Links go to: Dropbox, a drive that isn't connected");
  const std::string named = diagnostic(&report, Naming::withNames, editorFacts());
  EXPECT_TRUE(named.ends_with("\n\n/Volumes/Footage/Job\n"
                              "not read: /x/Folder (can't open)\nnot read: /x/a.aep (damaged)\n"
                              "not read: /x/b.AEP (damaged)\n"
                              "missing: /Volumes/Gone/a.mov, in Edit.prproj\n"
                              "missing: /Users/editor/Library/CloudStorage/Dropbox/b.mov, in Edit.prproj"))
      << named;
  QLocale::setDefault(before);
}

// Sixty is the last count listed in full; 75 shows the cut and its closing line.
TEST(Diagnostic, NamesAtMostSixtyLinks) {
  for (const int links : {60, 75}) {
    Scan::Result result{.root = "/Users/editor/Job", .projects = {"/Users/editor/Job/Edit.prproj"}};
    for (int n = 0; n < links; ++n) {
      result.links.push_back(foundAt("/Users/editor/Job/Edit.prproj", "/Users/guest/m" + std::to_string(n) + ".mov",
                                     Standing::oneMac));
    }
    const Report report(result);
    // Eight lines before the first link: version, system, blank, last check, one standing,
    // links go to, blank, folder.
    const std::string text = diagnostic(&report, Naming::withNames, editorFacts());
    // The last line has no line feed, so 8 + 60 lines hold 67 of them. With 75 links the closing
    // "and 15 more" adds one, making 68.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 60 + (links > 60 ? 1 : 0)) << text;
    EXPECT_EQ(text.ends_with("\nand 15 more"), links == 75);
    EXPECT_NE(text.find("Last check: 1 project, on this Mac"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
