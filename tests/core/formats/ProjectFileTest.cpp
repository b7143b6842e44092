/*
 * Checks what ProjectFile does around a format: picking it by extension, refusing what isn't a
 * regular file, noticing a save during the read, following an online-only project to its
 * downloaded copy, and writing a relinked copy by way of a temporary. Small made-up formats
 * replace the real ones, so a project is just a short string with one path per line. The fixture
 * installs their table before each test and takes it out afterwards. Some of them read from bytes
 * and some from the open file, so both routes meet the same checks. Those that touch the file take
 * its path from a global, which a test must set before it reads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/ByteSource.h"
#include "core/platform/FileError.h"
#include "core/platform/Xattr.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// A stand-in format: one linked path per line.
std::vector<Link> fakeLinks(ByteView bytes) {
  // A line counts only once its newline arrives: "/a.mov\nx" gives one link and the x is dropped.
  // "damaged" needs its newline too before it throws.
  std::vector<Link> out;
  std::string line;
  for (const auto byte : bytes) {
    if (byte == '\n') {
      if (line == "damaged") throw ReadError::unreadable("This fake project is damaged.");
      out.emplace_back(line, Link::Use::media, Link::Entry::file);
      line.clear();
    } else {
      line += static_cast<char>(byte);
    }
  }
  return out;
}

// Goes through fakeLinks, so a damaged project throws here as well. A path the map has no answer
// for is written back as it was.
Bytes fakeRelinked(ByteView bytes, const std::string&, const PathMap& map) {
  std::string out;
  for (const auto& link : fakeLinks(bytes)) out += map(link.path).value_or(link.path) + "\n";
  return Bytes(out.begin(), out.end());
}

// Touches the file while "reading" it, as another program saving it would.
std::string touchedWhileRead;
// A format is handed bytes and no path, which is why the path comes from the global above. Only
// the modification time changes, to a value other than the 1'700'000'000 the tests set beforehand;
// the size stays the same.
std::vector<Link> touchingLinks(ByteView bytes) {
  testing::setModified(touchedWhileRead, 1'800'000'000, 1);
  return fakeLinks(bytes);
}

// The same formats reading the open file by offset, as large kinds do.
Bytes readSource(ByteSource& file) {
  // The read must fill the whole buffer, and the source must not offer its contents as memory.
  // These are EXPECTs because gtest's ASSERT macros can't be used in a function that returns a
  // value.
  Bytes bytes(static_cast<std::size_t>(file.size()));
  EXPECT_EQ(file.read(0, bytes), bytes.size());
  EXPECT_FALSE(file.memory());
  return bytes;
}
std::vector<Link> fakeLinksInFile(ByteSource& file) { return fakeLinks(readSource(file)); }
std::vector<Link> touchingLinksInFile(ByteSource& file) { return touchingLinks(readSource(file)); }

// The optional fourth entry reads from the open file; rows without it are given the bytes.
// ProjectFile is handed the address of this table, so it has to outlive every test that uses it.
const std::vector<ProjectFile::Format> kFormats = {
    {"fake", fakeLinks, fakeRelinked},
    {"touch", touchingLinks, fakeRelinked},
    {"large", fakeLinks, fakeRelinked, fakeLinksInFile},
    {"touchlarge", touchingLinks, fakeRelinked, touchingLinksInFile},
};

// The table is shared by the whole process. TearDown runs even after a failed assertion, so the
// made-up kinds don't leak into tests that expect the real ones.
class FrontDoor : public ::testing::Test {
 protected:
  void SetUp() override { ProjectFile::replaceFormatsForTesting(&kFormats); }
  void TearDown() override { ProjectFile::replaceFormatsForTesting(nullptr); }

  TempDir dir;
};

// A plain TEST without the fixture, because it needs the real table.
TEST(ProjectFileTypes, ListsTheReadableKindsInOrder) {
  EXPECT_EQ(ProjectFile::types(), (std::vector<std::string>{"aep", "prproj", "ai", "psd", "psb", "c4d"}));
}

TEST_F(FrontDoor, ReadsByExtensionWhateverItsCase) {
  const auto project = dir.write("Cut.FAKE", "/a.mov\n/b.mov\n");
  const auto links = ProjectFile::links(project);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].path, "/b.mov");
}

TEST_F(FrontDoor, RefusesUnknownKindsOnlyAfterReading) {
  const auto project = dir.write("notes.Txt", "x\n");
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(project); }), "Vantrel can't read .Txt files yet.");
  // A missing file of an unknown kind fails with the file error, not the kind message.
  EXPECT_THROW(ProjectFile::links(dir / "missing.Txt"), FileError);
  EXPECT_THROW(ProjectFile::links(dir / "missing.fake"), FileError);
}

// Opening a pipe for reading normally blocks until someone writes to it, so a front door that
// waited would hang this test instead of failing it.
TEST_F(FrontDoor, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const auto fifo = testing::makeFifo(dir / "x.fake");
  EXPECT_THROW(ProjectFile::links(fifo), FileError);
  dir.folder("Shot.fake");
  EXPECT_THROW(ProjectFile::links(dir / "Shot.fake"), FileError);
}

// A kind that reads the open file by offset keeps every protection of the front door.
TEST_F(FrontDoor, KindsThatReadTheOpenFileKeepTheSameProtections) {
  EXPECT_EQ(ProjectFile::links(dir.write("Cut.LARGE", "/a.mov\n/b.mov\n")).size(), 2u);
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(dir.write("bad.large", "damaged\n")); }),
            "This fake project is damaged.");
  EXPECT_THROW(ProjectFile::links(dir / "missing.large"), FileError);
  EXPECT_THROW(ProjectFile::links(testing::makeFifo(dir / "x.large")), FileError);

  touchedWhileRead = dir.write("cut.touchlarge", "/a.mov\n");
  testing::setModified(touchedWhileRead, 1'700'000'000);
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(touchedWhileRead); }),
            "This project was saved while it was being read. Check again.");
}

TEST_F(FrontDoor, AFormatsErrorPassesThrough) {
  const auto project = dir.write("cut.fake", "damaged\n");
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(project); }), "This fake project is damaged.");
}

TEST_F(FrontDoor, AProjectSavedWhileReadIsRefusedEvenAtTheSameSize) {
  touchedWhileRead = dir.write("cut.touch", "/a.mov\n");
  testing::setModified(touchedWhileRead, 1'700'000'000);
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(touchedWhileRead); }),
            "This project was saved while it was being read. Check again.");
}

TEST_F(FrontDoor, OnlineOnlyProjectsAreReadFromTheirDownloadedCopy) {
  if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  testing::ScopedCacheRoot online(dir / "Cache");
  const auto project = dir.write("Cloud/cut.fake", "");
  ASSERT_TRUE(Xattr::write(project, Xattr::kPlaceholder, view(std::string("1"))));

  // If nothing is thrown, the lambda returns unreadable, which isn't the kind expected below, so a
  // read that wrongly succeeds still fails the test.
  const auto error = [&] {
    try {
      ProjectFile::links(project);
    } catch (const ReadError& e) {
      return e.kind();
    }
    return ReadError::Kind::unreadable;
  };
  EXPECT_EQ(error(), ReadError::Kind::onlineOnly);

  const auto copy = Online::cacheLocation(project);
  ASSERT_TRUE(copy);
  // dir.write takes a path relative to the folder, so the folder and its slash are cut off: with a
  // folder /tmp/t, /tmp/t/Cache/x becomes Cache/x.
  dir.write(copy->substr(dir.path().size() + 1), "/from/the/copy.mov\n");
  const auto links = ProjectFile::links(project);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].path, "/from/the/copy.mov");
}

TEST_F(FrontDoor, RelinkWritesACopyAndLeavesTheSourceAlone) {
  const auto source = dir.write("cut.fake", "/old/a.mov\n/keep/b.mov\n");
  const auto copy = dir / "cut_relinked.fake";
  // The return type is spelled out because the two returns, a string literal and nullopt, would
  // not deduce to one type.
  ProjectFile::relink(source, copy, [](const std::string& path) -> std::optional<std::string> {
    if (path == "/old/a.mov") return "/new/a.mov";
    return std::nullopt;
  });
  EXPECT_EQ(testing::readText(copy), "/new/a.mov\n/keep/b.mov\n");
  EXPECT_EQ(testing::readText(source), "/old/a.mov\n/keep/b.mov\n");
  EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"cut.fake", "cut_relinked.fake"}));
}

TEST_F(FrontDoor, RelinkFailuresLeaveNothingBehind) {
  const auto source = dir.write("Jobs/cut.fake", "/a.mov\n");
  const PathMap keep = testing::keepEverything();

  // An existing destination is refused before the source is even read.
  dir.write("Jobs/taken.fake", "mine");
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::relink(dir / "Jobs/absent.fake", dir / "Jobs/taken.fake", keep); }),
            "taken.fake already exists.");
  EXPECT_EQ(testing::readText(dir / "Jobs/taken.fake"), "mine");

  EXPECT_EQ(
      testing::readFailure([&] { ProjectFile::relink(dir.write("Jobs/notes.Txt", "x"), dir / "Jobs/n.txt", keep); }),
      "Vantrel can't relink .Txt files yet.");

  dir.write("Jobs/bad.fake", "damaged\n");
  EXPECT_EQ(testing::readFailure([&] { ProjectFile::relink(dir / "Jobs/bad.fake", dir / "Jobs/bad2.fake", keep); }),
            "This fake project is damaged.");

  // A destination folder that doesn't exist is an error; relink doesn't create it.
  EXPECT_THROW(ProjectFile::relink(source, dir / "Nowhere/cut.fake", keep), FileError);

  EXPECT_EQ(testing::namesIn(dir / "Jobs"),
            (std::vector<std::string>{"bad.fake", "cut.fake", "notes.Txt", "taken.fake"}));
}

// Watches the temporary files of relinked copies while it lives, doing `each` to each.
class TemporaryWatch {
 public:
  // The hook is global, so only one watch can be in effect at a time. The destructor clears it
  // before the locals its callback captured are gone, and copying is deleted because a copy's
  // destructor would clear the hook early.
  explicit TemporaryWatch(std::function<void(const std::string&)> each) {
    ProjectFile::watchTemporariesForTesting(std::move(each));
  }
  ~TemporaryWatch() { ProjectFile::watchTemporariesForTesting(nullptr); }
  TemporaryWatch(const TemporaryWatch&) = delete;
  TemporaryWatch& operator=(const TemporaryWatch&) = delete;
};

TEST_F(FrontDoor, TheTemporaryIsAHiddenNameWithTheDestinationsExtension) {
  const auto source = dir.write("Jobs/cut.fake", "/a.mov\n");
  std::vector<std::string> seen;
  const TemporaryWatch watch([&](const std::string& path) { seen.push_back(path); });
  ProjectFile::relink(source, dir / "Jobs/cut copy.Keep", testing::keepEverything());
  // The destination needs no known extension, since the format is chosen by the source's.
  ProjectFile::relink(source, dir / "Jobs/plain", testing::keepEverything());
  ASSERT_EQ(seen.size(), 2u);
  // "." and a fresh upper-case UUID, then the destination's extension as written.
  const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
  const std::string folder = dir / "Jobs/";
  for (const auto& path : seen) ASSERT_TRUE(path.starts_with(folder)) << path;
  EXPECT_TRUE(std::regex_match(seen[0].substr(folder.size()), std::regex("\\." + uuid + "\\.Keep"))) << seen[0];
  EXPECT_TRUE(std::regex_match(seen[1].substr(folder.size()), std::regex("\\." + uuid))) << seen[1];
  // Five is the length of ".Keep"; without it both names are the folder, a dot and a UUID, and can
  // be compared.
  EXPECT_NE(seen[0].substr(0, seen[0].size() - 5), seen[1]);  // a fresh UUID each time
  EXPECT_EQ(testing::namesIn(dir / "Jobs"), (std::vector<std::string>{"cut copy.Keep", "cut.fake", "plain"}));
}

TEST_F(FrontDoor, ACopyThatReadsBackDifferentlyIsNotKept) {
  const auto source = dir.write("Jobs/cut.fake", "/a.mov\n");
  // Something changes the copy between its write and its read-back.
  const TemporaryWatch watch([](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; });
  EXPECT_EQ(
      testing::readFailure([&] { ProjectFile::relink(source, dir / "Jobs/copy.fake", testing::keepEverything()); }),
      "The copy didn't write correctly. Nothing was kept.");
  EXPECT_EQ(testing::namesIn(dir / "Jobs"), std::vector<std::string>{"cut.fake"});
}

}  // namespace
}  // namespace vantrel
