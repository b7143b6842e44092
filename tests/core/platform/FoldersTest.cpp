/*
 * Checks which folders come out of the XDG variables, HOME and the account. The fixture pins the
 * home folder to /home/ann, so its tests depend on the variables alone. The last test uses no
 * fixture, because an override would hide the HOME it sets.
 */
#include <gtest/gtest.h>

#include "core/platform/Folders.h"
#include "tests/support/Environment.h"

namespace vantrel {
namespace {

using testing::ScopedEnv;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { Folders::setHome("/home/ann"); }
  // The override outlives the fixture object, so it is taken off here; left on, the plain test
  // below would get /home/ann.
  void TearDown() override { Folders::setHome(std::nullopt); }
};

TEST_F(FoldersTest, DefaultsLieUnderTheHomeFolder) {
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  // Unset, empty and relative values all count as not given.
  ScopedEnv cache("XDG_CACHE_HOME", "");
  ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(Folders::home(), "/home/ann");
  EXPECT_EQ(Folders::dataHome(), "/home/ann/.local/share");
  EXPECT_EQ(Folders::cacheHome(), "/home/ann/.cache");
  EXPECT_EQ(Folders::configHome(), "/home/ann/.config");
  EXPECT_EQ(Folders::stateHome(), "/home/ann/.local/state");
  EXPECT_EQ(Folders::dataFolder(), "/home/ann/.local/share/Vantrel");
  EXPECT_EQ(Folders::cacheFolder(), "/home/ann/.cache/Vantrel");
}

TEST_F(FoldersTest, VariablesWin) {
  // The trailing slash must not double: "/d/" gives "/d/Vantrel".
  ScopedEnv data("XDG_DATA_HOME", "/d/");
  ScopedEnv cache("XDG_CACHE_HOME", "/c");
  ScopedEnv config("XDG_CONFIG_HOME", "/f");
  ScopedEnv state("XDG_STATE_HOME", "/s");
  EXPECT_EQ(Folders::dataFolder(), "/d/Vantrel");
  EXPECT_EQ(Folders::cacheFolder(), "/c/Vantrel");
  EXPECT_EQ(Folders::configHome(), "/f");
  EXPECT_EQ(Folders::stateHome(), "/s");
}

TEST(Folders, HomeComesFromTheEnvironmentOrTheAccount) {
  {
    ScopedEnv home("HOME", "/home/bob");
    EXPECT_EQ(Folders::home(), "/home/bob");
  }
  ScopedEnv home("HOME", std::nullopt);
  // The account's folder differs between machines, so only its being absolute is checked.
  EXPECT_TRUE(Folders::home().starts_with('/'));
}

}  // namespace
}  // namespace vantrel
