/*
 * Checks the paths that support() answers with: the normal ones, a test set put in their place,
 * and the refusal to replace them once they have been used. The checks that call support() run in
 * children and report by number, 0 for success.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>

#include "app/state/Support.h"
#include "core/platform/Folders.h"
#include "tests/support/Child.h"

// The places are fixed once per process, so each case runs in a child of its own that
// meets them unused.
namespace vantrel {
namespace {

using testing::runInChild;

TEST(SupportTest, NormalPlacesFollowTheXdgFolders) {
  EXPECT_EQ(runInChild([] {
              const Support& places = support();
              return places.data == Folders::dataHome() + "/Vantrel" &&
                             places.settings == Folders::configHome() + "/Vantrel/Vantrel.conf" &&
                             places.instance == "vantrel-" + std::to_string(getuid()) &&
                             places.autostart == Folders::configHome() + "/autostart"
                         ? 0
                         : 1;
            }),
            0);
}

TEST(SupportTest, TestPlacesReplaceTheNormalOnesBeforeFirstUse) {
  // Building a test set does not put it to use, so its values can be compared here; only the
  // replacement needs a child.
  const Support test = Support::forTest(4321);
  const std::string folder = QDir::tempPath().toStdString() + "/vantrel-test-4321";
  EXPECT_EQ(test.data, folder);
  EXPECT_EQ(test.settings, folder + "/Vantrel.conf");
  EXPECT_EQ(test.instance, "vantrel-test-4321");
  // A self-check's login item never touches the user's session.
  EXPECT_EQ(test.autostart, folder + "/autostart");
  EXPECT_EQ(runInChild([&] {
              // 1 means the replacement was refused, 2 that it was accepted but support() still
              // answers otherwise.
              if (!replaceSupport(test)) return 1;
              return support().data == test.data && support().settings == test.settings &&
                             support().instance == test.instance
                         ? 0
                         : 2;
            }),
            0);
}

TEST(SupportTest, AfterFirstUseThePlacesStay) {
  EXPECT_EQ(runInChild([] {
              // This call is the first use. The string is copied, so the later comparison is with
              // the value as it was then.
              const std::string data = support().data;
              if (replaceSupport(Support::forTest(4321))) return 1;
              return support().data == data ? 0 : 2;
            }),
            0);
}

}  // namespace
}  // namespace vantrel
