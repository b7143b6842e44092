/*
 * Covers how the Claude desktop entry is found, how its Exec line becomes an argument list, and
 * how the extension file is handed to the program it names. Files are laid out in a temporary
 * folder, and the XDG variables point there for the length of a test. The last test runs the whole
 * path with a real process, so it has to wait for the result.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "app/ui/Claude.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

constexpr const char* kEntry = "applications/com.anthropic.claudefordesktop.desktop";

// Points the XDG data folders at `home` and `dirs` for one test.
class DataFolders {
 public:
  // The old values are read in the initializer list, before the body overwrites them. Environment
  // variables belong to the whole process, so the destructor has to put them back for the tests
  // that follow.
  DataFolders(const std::string& home, const std::string& dirs)
      : home_(qgetenv("XDG_DATA_HOME")), dirs_(qgetenv("XDG_DATA_DIRS")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(dirs));
  }
  ~DataFolders() {
    qputenv("XDG_DATA_HOME", home_);
    qputenv("XDG_DATA_DIRS", dirs_);
  }

 private:
  QByteArray home_;
  QByteArray dirs_;
};

TEST(ClaudeTest, EntryIsLookedUpInTheDataFolders) {
  const TempDir disk;
  const DataFolders folders(disk / "home", disk / "one" + ":" + disk / "two");
  EXPECT_EQ(Claude::entry(), std::nullopt);
  const std::string second = disk.write(std::string("two/") + kEntry, "[Desktop Entry]\nExec=claude\n");
  EXPECT_EQ(Claude::entry(), second);
  const std::string own = disk.write(std::string("home/") + kEntry, "[Desktop Entry]\nExec=claude\n");
  EXPECT_EQ(Claude::entry(), own);
  disk.folder(std::string("one/") + kEntry);  // a folder of that name is no entry
  // With the own entry gone the search goes on to "one", which comes before "two" in the list. The
  // path exists there as a folder, so getting `second` proves that the search passes over it
  // instead of stopping.
  std::filesystem::remove(own);
  EXPECT_EQ(Claude::entry(), second);
}

// %u becomes a file URL, %f and %F the plain path, %i and %c vanish, and %% is a single percent
// sign. A line without a file code gets the path added at the end. No shell is involved: "claude;"
// stays one word with its semicolon. An unclosed quote or an empty line gives no command. The Exec
// of the action group comes first in the entry and must be passed over.
TEST(ClaudeTest, ExecLineBecomesArgumentsWithTheFile) {
  const TempDir disk;
  const std::string file = "/opt/Vantrel/Resources/Vantrel.mcpb";
  const struct Case {
    const char* exec;
    std::optional<std::vector<std::string>> arguments;
  } cases[] = {
      {"claude %u", std::vector<std::string>{"claude", "file:///opt/Vantrel/Resources/Vantrel.mcpb"}},
      {"/usr/bin/claude --open %F", std::vector<std::string>{"/usr/bin/claude", "--open", file}},
      {"\"/opt/Claude App/claude\" %f %i %c", std::vector<std::string>{"/opt/Claude App/claude", file}},
      {"claude --name=\"a \\\"b\\\"\" 100%%", std::vector<std::string>{"claude", "--name=a \"b\"", "100%", file}},
      {"claude; rm -rf / %f", std::vector<std::string>{"claude;", "rm", "-rf", "/", file}},
      {"\"claude", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    const std::string entry =
        disk.write("entry.desktop",
                   std::string("[Desktop Action x]\nExec=other\n[Desktop Entry]\nName=Claude\nExec=") + c.exec + "\n");
    EXPECT_EQ(Claude::command(entry, file), c.arguments);
  }
  EXPECT_EQ(Claude::command(disk / "absent.desktop", file), std::nullopt);
}

TEST(ClaudeTest, AddToClaudeOpensTheExtensionOnlyWhenBothAreThere) {
  const TempDir disk;
  const DataFolders folders(disk / "share", disk / "none");
  const std::string application = disk.folder("Vantrel");
  const std::string received = disk / "received.mcpb";
  // The stand-in application copies what it is given to open.
  const std::string entry = std::string("[Desktop Entry]\nType=Application\nExec=/bin/cp %f \"") + received + "\"\n";

  EXPECT_FALSE(Claude::addToClaude(application));  // no application
  disk.write(std::string("share/") + kEntry, entry);
  EXPECT_FALSE(Claude::addToClaude(application));  // no extension
  disk.write("Vantrel/Resources/Vantrel.mcpb", "extension");
  EXPECT_TRUE(Claude::addToClaude(application));
  // The program runs on its own after addToClaude returns, and cp creates the file before it fills
  // it. So the test waits for the file first and then for its content.
  ASSERT_TRUE(testing::waitFor([&] { return QFile::exists(QString::fromStdString(received)); }));
  EXPECT_TRUE(testing::waitFor([&] { return testing::readText(received) == "extension"; }));
}

}  // namespace
}  // namespace vantrel
