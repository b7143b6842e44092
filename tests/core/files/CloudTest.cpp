/*
 * Checks how a path into a cloud folder is split into service, account and remaining components,
 * and how that split is matched against the account folders on this machine. The splitting is
 * tested on plain strings; the matching runs in a fixture that builds a home folder on disk and
 * makes it the process's home. The last test turns to real files and asks whether their content is
 * only online. The home override and the dataless marks are not owned by a test object, so the
 * tests undo them by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/files/Cloud.h"
#include "core/platform/Dataless.h"
#include "core/platform/Folders.h"
#include "core/platform/Xattr.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;
using testing::TempDir;
using Parts = std::vector<std::string>;

}  // namespace

namespace Cloud {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must sit in the
// namespace of Root and Spot. That is why the unnamed namespace is closed before them and reopened
// after.
void PrintTo(const Root& root, std::ostream* out) { *out << root.path << (root.same ? " (same)" : ""); }
void PrintTo(const Spot& spot, std::ostream* out) {
  *out << spot.service << " / " << spot.account << " /";
  // Account "Studio" with rest "A", "b.mov" prints as "Dropbox / Studio / A b.mov". An empty
  // account leaves two blanks between the slashes.
  for (const auto& part : spot.rest) *out << " " << part;
}
}  // namespace Cloud

namespace {

TEST(Cloud, Spots) {
  const std::string storage = "/Users/ann/Library/CloudStorage/";
  struct Case {
    std::string path;
    // Empty both for a path in no cloud folder and for one that ends at an account's root, so a
    // spot expected here has at least one component in its rest.
    std::optional<Cloud::Spot> spot;
  };
  // The account's form depends on the rule that matched. Dropbox gives the bare name ("Studio")
  // from a hyphen, a prefix or brackets, Google Drive under CloudStorage keeps the whole folder
  // name, and a mounted volume gives an empty account, even with "-2" behind its name. Folder
  // names must match as a whole: "Dropboxes" is no Dropbox.
  const Case cases[] = {
      {storage + "Dropbox/A/b.mov", Cloud::Spot{"Dropbox", "", {"A", "b.mov"}}},
      {storage + "Dropbox-Studio/A/b.mov", Cloud::Spot{"Dropbox", "Studio", {"A", "b.mov"}}},
      {storage + "GoogleDrive-ann@example.com/My Drive/b.mov",
       Cloud::Spot{"Google Drive", "GoogleDrive-ann@example.com", {"My Drive", "b.mov"}}},
      {storage + "iCloudDrive-x/b.mov", Cloud::Spot{"iCloud Drive", "iCloudDrive-x", {"b.mov"}}},
      {storage + "OneDrive-Personal/b.mov", Cloud::Spot{"OneDrive", "OneDrive-Personal", {"b.mov"}}},
      // Ending at an account's root: no spot, and no later rule either.
      {storage + "Dropbox", std::nullopt},
      {storage + "OneDrive-Personal/Dropbox/b.mov", Cloud::Spot{"OneDrive", "OneDrive-Personal", {"Dropbox", "b.mov"}}},
      {"/Users/ann/Library/Mobile Documents/com~apple~CloudDocs/A/b.mov",
       Cloud::Spot{"iCloud Drive", "", {"A", "b.mov"}}},
      {"/Users/ann/Library/Mobile Documents/com~apple~CloudDocs", std::nullopt},
      {"/Volumes/GoogleDrive/My Drive/b.mov", Cloud::Spot{"Google Drive", "", {"My Drive", "b.mov"}}},
      {"/Volumes/GoogleDrive", std::nullopt},
      {"/Volumes/GoogleDrive-2/My Drive/b.mov", Cloud::Spot{"Google Drive", "", {"My Drive", "b.mov"}}},
      // The same volume mounted under a Linux media root.
      {"/mnt/GoogleDrive/My Drive/b.mov", Cloud::Spot{"Google Drive", "", {"My Drive", "b.mov"}}},
      {"/Users/x/Studio Dropbox/b.mov", Cloud::Spot{"Dropbox", "Studio", {"b.mov"}}},
      {"/Users/x/Dropbox (Studio)/b.mov", Cloud::Spot{"Dropbox", "Studio", {"b.mov"}}},
      {"/home/x/Dropbox/b.mov", Cloud::Spot{"Dropbox", "", {"b.mov"}}},
      {"/Users/x/Dropbox", std::nullopt},
      // "CloudStorage" with nothing after it is left to the later rules.
      {"/Users/x/Dropbox/CloudStorage", Cloud::Spot{"Dropbox", "", {"CloudStorage"}}},
      {"/Users/x/CloudStorage", std::nullopt},
      {"/Users/x/Dropboxes/b.mov", std::nullopt},
      {"/Volumes/Media/b.mov", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Cloud::spot(c.path), c.spot) << c.path;

  // Unlike spot, service also answers for the account's root itself: this same path has no spot in
  // the table above.
  EXPECT_EQ(Cloud::service(storage + "Dropbox"), "Dropbox");
  EXPECT_EQ(Cloud::service(storage + "GoogleDrive-ann@example.com"), "Google Drive");
  EXPECT_EQ(Cloud::service("/Volumes/GoogleDrive"), "Google Drive");
  EXPECT_EQ(Cloud::service("/Users/ann/Movies"), std::nullopt);
}

// A home folder named ann with cloud folders of several providers and accounts.
class CloudHome : public ::testing::Test {
 protected:
  // The functions that take no home argument, such as syncedPaths, find their account folders
  // through setHome. The last component "ann" matters too: paths under /Users/ann and /home/ann
  // count as the user's own, those under /Users/bob do not.
  void SetUp() override {
    home = disk.folder("home/ann");
    // Google Drive and OneDrive get two accounts each, so that the flag can differ within one
    // service. Box gets none, for the case with an empty result.
    for (const char* name : {"Dropbox", "Dropbox-Studio", "GoogleDrive-ann@example.com", "GoogleDrive-Team",
                             "OneDrive-SharedLibraries-Acme", "OneDrive-Acme"}) {
      disk.folder(std::string("home/ann/Library/CloudStorage/") + name);
    }
    icloud = disk.folder("home/ann/Library/Mobile Documents/com~apple~CloudDocs");
    storage = home + "/Library/CloudStorage/";
    Folders::setHome(home);
  }
  // Runs after a failed assertion as well. Without it, later tests in the process would keep
  // looking in this fixture's temporary home.
  void TearDown() override { Folders::setHome(std::nullopt); }

  // The Dropbox folders are passed in, so these cases do not depend on the client's own file.
  // ASSERT cannot be used in a function that returns a value, hence the second check of spot
  // before it is dereferenced.
  std::vector<Cloud::Root> rootsOf(const std::string& path, const Parts& dropbox = {}) const {
    const auto spot = Cloud::spot(path);
    EXPECT_TRUE(spot) << path;
    return spot ? Cloud::roots(*spot, path, dropbox, home) : std::vector<Cloud::Root>{};
  }

  FolderBuilder disk;
  std::string home;
  std::string icloud;
  // Ends in a slash, so that an account folder's name can be appended directly.
  std::string storage;
};

TEST_F(CloudHome, RootsAndTheirSameAccountFlags) {
  const std::string google = "/Library/CloudStorage/GoogleDrive-";
  const std::string bobs = "/Users/bob" + google;
  struct Case {
    std::string what;
    std::string path;
    std::vector<Cloud::Root> roots;
  };
  const Case cases[] = {
      // Under another user's home, an equal name counts only for an account that says whose.
      {"other user, named account",
       bobs + "ann@example.com/My Drive/a.mov",
       {{storage + "GoogleDrive-Team", false}, {storage + "GoogleDrive-ann@example.com", true}}},
      {"other user, plain account",
       bobs + "Team/My Drive/a.mov",
       {{storage + "GoogleDrive-Team", false}, {storage + "GoogleDrive-ann@example.com", false}}},
      // Under the user's own home, on the Mac (/Users) or here (/home), an equal name is enough.
      {"own home, Mac",
       "/Users/ann" + google + "Team/My Drive/a.mov",
       {{storage + "GoogleDrive-Team", true}, {storage + "GoogleDrive-ann@example.com", false}}},
      {"own home, here",
       "/home/ann" + google + "Team/My Drive/a.mov",
       {{storage + "GoogleDrive-Team", true}, {storage + "GoogleDrive-ann@example.com", false}}},
      {"shared drives",
       bobs + "x@example.com/Shared drives/Team/a.mov",
       {{storage + "GoogleDrive-Team", true}, {storage + "GoogleDrive-ann@example.com", true}}},
      {"shared libraries",
       "/Users/bob/Library/CloudStorage/OneDrive-SharedLibraries-Acme/A/a.mov",
       {{storage + "OneDrive-Acme", false}, {storage + "OneDrive-SharedLibraries-Acme", true}}},
      {"iCloud, own", "/Users/ann/Library/Mobile Documents/com~apple~CloudDocs/A/b.mov", {{icloud, true}}},
      {"iCloud, other user", "/Users/bob/Library/Mobile Documents/com~apple~CloudDocs/A/b.mov", {{icloud, false}}},
      {"no folder of that provider", "/Users/ann/Library/CloudStorage/Box-Box/A/b.mov", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rootsOf(c.path), c.roots) << c.what;

  // Dropbox: the client's folders join the cloud-storage ones, sorted; the account is in
  // the folder's name; an empty account is the same only under the user's own home.
  const Parts client = {home + "/Dropbox", storage + "Dropbox"};
  // The Dropbox folder under CloudStorage is both on disk and in the client's list, but must come
  // back once. The checks below change flags by index, so they depend on this order.
  const std::vector<Cloud::Root> plain = {
      {home + "/Dropbox", false}, {storage + "Dropbox", false}, {storage + "Dropbox-Studio", false}};
  EXPECT_EQ(rootsOf("/Users/bob/Dropbox/A/b.mov", client), plain);
  auto own = plain;
  // The path has an empty account and lies under ann's home, so the two roots without an account
  // match. Dropbox-Studio names one and stays unflagged.
  own[0].same = own[1].same = true;
  EXPECT_EQ(rootsOf("/Users/ann/Dropbox/A/b.mov", client), own);
  auto studio = plain;
  // The account "Studio" is read from the brackets and matches the folder Dropbox-Studio, even
  // though the path is bob's.
  studio[2].same = true;
  EXPECT_EQ(rootsOf("/Users/bob/Dropbox (Studio)/A/b.mov", client), studio);
  // A path inside a root is that root's, whoever's name it bears.
  auto inside = plain;
  // Only the containing root is flagged. The other root with an empty account, which matched for
  // /Users/ann/Dropbox, does not match here.
  inside[0].same = true;
  EXPECT_EQ(rootsOf(home + "/Dropbox/A/b.mov", client), inside);
}

// syncedPaths joins the rest of the path to the same-account roots; possiblePaths offers guesses
// for the others. No a.mov is ever created, so a returned path is a candidate and no proof that
// the file exists.
TEST_F(CloudHome, SyncedAndPossiblePaths) {
  const std::string bobs = "/Users/bob/Library/CloudStorage/";
  EXPECT_EQ(Cloud::syncedPaths("/Users/ann/Library/CloudStorage/GoogleDrive-Team/My Drive/A/a.mov"),
            Parts{storage + "GoogleDrive-Team/My Drive/A/a.mov"});
  EXPECT_EQ(Cloud::syncedPaths(bobs + "GoogleDrive-ann@example.com/My Drive/a.mov"),
            Parts{storage + "GoogleDrive-ann@example.com/My Drive/a.mov"});
  EXPECT_EQ(Cloud::syncedPaths(bobs + "GoogleDrive-Team/My Drive/a.mov"), Parts{});
  // The path itself is never its own copy.
  EXPECT_EQ(Cloud::syncedPaths(storage + "GoogleDrive-Team/My Drive/a.mov"), Parts{});
  EXPECT_EQ(Cloud::syncedPaths("/Users/ann/Movies/a.mov"), Parts{});

  // Other accounts of the service, for a path more than two components into the account.
  EXPECT_EQ(
      Cloud::possiblePaths(bobs + "GoogleDrive-Team/My Drive/A/a.mov", "/home/x"),
      (Parts{storage + "GoogleDrive-Team/My Drive/A/a.mov", storage + "GoogleDrive-ann@example.com/My Drive/A/a.mov"}));
  // The rest is "My Drive", "a.mov", just two components, where the path above has three. The home
  // argument "/home/x" does not show in the cloud results, whose roots come from the fixture's
  // home.
  EXPECT_EQ(Cloud::possiblePaths(bobs + "GoogleDrive-Team/My Drive/a.mov", "/home/x"), Parts{});

  // Outside cloud folders: this home folder in place of another user's.
  struct Case {
    const char* path;
    const char* home;
    Parts possible;
  };
  // The home replaces the first two folders. The count of 5 includes the root: "/", "Users",
  // "anna", "A", "b.mov". The paths that are rewritten have 6. "/Users/Shared" is long enough but
  // is not treated as a user's home.
  const Case cases[] = {
      {"/Users/anna/Projects/A/b.mov", "/Users/ben", {"/Users/ben/Projects/A/b.mov"}},
      {"/Users/anna/Projects/A/b.mov", "/home/ben", {"/home/ben/Projects/A/b.mov"}},
      {"/home/anna/Projects/A/b.mov", "/home/ben", {"/home/ben/Projects/A/b.mov"}},
      {"/home/ben/Projects/A/b.mov", "/home/ben", {}},
      {"/Users/Shared/A/B/C/d.mov", "/Users/ben", {}},
      {"/Users/anna/A/b.mov", "/Users/ben", {}},  // 5 components
      {"/Volumes/Media/A/B/c.mov", "/Users/ben", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Cloud::possiblePaths(c.path, c.home), c.possible) << c.path;
}

TEST_F(CloudHome, TopFolderTellsADisconnectedAccount) {
  const std::string team = "/Users/ann/Library/CloudStorage/GoogleDrive-Team/";
  // Dereferences the spot unchecked, so it may only be given paths that have one.
  const auto exists = [](const std::string& path) { return Cloud::topFolderExists(*Cloud::spot(path), path); };
  // The account's folder exists since SetUp but "My Drive" does not, which is how a disconnected
  // account looks. This check has to come before the folder is made.
  EXPECT_FALSE(exists(team + "My Drive/A/a.mov"));
  disk.folder("home/ann/Library/CloudStorage/GoogleDrive-Team/My Drive");
  EXPECT_TRUE(exists(team + "My Drive/A/a.mov"));
  // Shared drives: the drive's own folder, one deeper.
  EXPECT_FALSE(exists(team + "Shared drives/Team/a.mov"));
  disk.folder("home/ann/Library/CloudStorage/GoogleDrive-Team/Shared drives/Team");
  EXPECT_TRUE(exists(team + "Shared drives/Team/a.mov"));
  // Never the file itself: with one component the root is what is asked.
  EXPECT_TRUE(exists("/Users/ann/Library/CloudStorage/GoogleDrive-Team/a.mov"));
  // Other Google Drive accounts exist here, but none has this name, so no root is left to ask.
  EXPECT_FALSE(exists("/Users/ann/Library/CloudStorage/GoogleDrive-Gone/a.mov"));
  // Only same-account roots count.
  EXPECT_FALSE(exists("/Users/bob/Library/CloudStorage/GoogleDrive-Team/My Drive/a.mov"));
}

TEST_F(CloudHome, DropboxRootsComeFromTheClient) {
  struct Case {
    const char* what;
    std::optional<std::string> info;
    Parts roots;
  };
  // The delimiter j is needed because the JSON contains a closing bracket followed by a quote,
  // which would end a plain raw string. root_path wins over path, and a root_path of the wrong
  // type does not fall back to "/z". One value that is not an object discards the valid entries
  // too.
  const Case cases[] = {
      {"both keys",
       R"j({"personal":{"path":"/x/Dropbox"},"business":{"root_path":"/y/Dropbox (Studio)","path":"/z"}})j",
       {"/x/Dropbox", "/y/Dropbox (Studio)"}},
      {"a root_path that is not text", R"({"personal":{"root_path":5,"path":"/z"}})", {}},
      {"a value that is not an object", R"({"personal":{"path":"/x"},"other":3})", {}},
      {"not an object", R"(["/x"])", {}},
      {"not JSON", "{", {}},
      {"no file", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // Removes the previous case's file, which "no file" would otherwise still find.
    disk.remove("home/ann/.dropbox");
    if (c.info) disk.file("home/ann/.dropbox/info.json", *c.info);
    auto roots = Cloud::dropboxRootsIn(home);
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, c.roots) << c.what;
  }

  // The process reads them once: a change of the file afterwards is not seen.
  const Parts first = Cloud::dropboxRoots();
  // What first holds is not checked, since an earlier test in the same process may already have
  // caused the single read. Only its staying the same counts.
  disk.file("home/ann/.dropbox/info.json", R"({"personal":{"path":"/elsewhere/Dropbox"}})");
  EXPECT_EQ(Cloud::dropboxRoots(), first);
}

TEST(Cloud, OnlineOnlyOnRealFiles) {
  TempDir dir;
  const bool marks = testing::userXattrsWork(dir.path());
  // Returns the path so that it can be used inside the table. Without attribute support it leaves
  // the file unmarked.
  const auto placeholder = [&](const std::string& path) {
    if (marks) Xattr::write(path, Xattr::kPlaceholder, view(std::string("{\"id\":1}")));
    return path;
  };
  ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "broken").c_str()), 0);
  const auto emptyMarked = placeholder(dir.write("empty marked.mov", ""));
  ASSERT_EQ(::symlink(emptyMarked.c_str(), (dir / "link to marked").c_str()), 0);
  const auto evicted = dir.write("evicted.mov", "some bytes");
  ASSERT_TRUE(Dataless::mark(evicted));

  struct Case {
    std::string path;
    bool onlineOnly;
    // Set where the expected answer depends on the attribute. "full marked.mov" is false with or
    // without its mark, so it runs everywhere.
    bool needsMarks;
  };
  // The pipe has no writer, so opening it for reading in the ordinary way would block the test.
  const Case cases[] = {
      {dir.folder("Folder"), false, false},
      {dir / "missing.mov", false, false},
      {dir / "broken", false, false},
      {dir.write("empty.mov", ""), false, false},
      {emptyMarked, true, true},
      {dir / "link to marked", true, true},
      // A file with bytes on disk is there, whatever its mark says.
      {placeholder(dir.write("full marked.mov", std::string(5000, 'x'))), false, false},
      // Dataless is online only whatever its size.
      {evicted, true, false},
      {testing::makeFifo(dir / "pipe.mov"), false, false},
  };
  for (const auto& c : cases) {
    if (c.needsMarks && !marks) continue;
    EXPECT_EQ(Cloud::isOnlineOnly(c.path), c.onlineOnly) << c.path;
  }
  // The file's bytes never changed, so the answer flips through the dataless mark alone. Clearing
  // it also keeps it from later tests.
  Dataless::clearMarks();
  EXPECT_FALSE(Cloud::isOnlineOnly(evicted));
  // Skips only at the end, once the cases that need no attribute have run.
  if (!marks) GTEST_SKIP() << "no user extended attributes here; the marked cases were left out";
}

}  // namespace
}  // namespace vantrel
