/*
 * Checks that readablePath and fileSize turn to the downloaded copy of an online-only file once
 * one lies at its cache location, and otherwise keep to the path given.
 */
#include <gtest/gtest.h>

#include "core/files/OnlineCache.h"
#include "core/files/Paths.h"
#include "core/platform/Dataless.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(ReadablePath, ADownloadedCopyStandsInForAnOnlineOnlyFile) {
  testing::TempDir dir;
  testing::ScopedCacheRoot online(dir / "Cache");
  const auto here = dir.write("here.aep", "here");
  const auto away = dir.write("away.aep", "placeholder");
  ASSERT_TRUE(Dataless::mark(away));

  EXPECT_EQ(readablePath(here), here);
  EXPECT_EQ(readablePath(away), away);  // no copy yet
  EXPECT_EQ(fileSize(away), 11);

  const auto copy = Online::cacheLocation(away);
  ASSERT_TRUE(copy);
  // write takes a path relative to the temporary folder, so that prefix and its slash are cut off.
  dir.write(copy->substr(dir.path().size() + 1), "the downloaded project");
  EXPECT_EQ(readablePath(away), *copy);
  EXPECT_EQ(fileSize(away), 22);
  EXPECT_EQ(readablePath(dir / "missing.aep"), dir / "missing.aep");
  Dataless::clearMarks();
}

}  // namespace
}  // namespace vantrel
