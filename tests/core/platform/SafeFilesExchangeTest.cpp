/*
 * Checks that two items on disk trade places in one step, or that both stay as they were. Contents
 * are read back by path after each exchange, since the paths stay and what they hold changes. A
 * missing item is reported by a FileError, while a volume that can't exchange is an ordinary
 * answer.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;

TEST(SafeFilesExchange, SwapsTwoItemsAtOnce) {
  testing::TempDir dir;
  const auto a = dir.write("a.prproj", "A");
  const auto b = dir.write("b.prproj", "B");
  EXPECT_EQ(SafeFiles::exchange(a, b), SafeFiles::Exchange::done);
  EXPECT_EQ(readText(a), "B");
  EXPECT_EQ(readText(b), "A");

  // A file and a folder swap too.
  dir.write("Folder/x", "X");
  // `a` holds "B" since the first swap, so "B" ends up at the folder's path and a.prproj becomes a
  // folder.
  EXPECT_EQ(SafeFiles::exchange(a, dir / "Folder"), SafeFiles::Exchange::done);
  EXPECT_EQ(readText(dir / "a.prproj/x"), "X");
  EXPECT_EQ(readText(dir / "Folder"), "B");
}

TEST(SafeFilesExchange, AMissingItemIsAnErrorAndChangesNothing) {
  testing::TempDir dir;
  const auto a = dir.write("a.prproj", "A");
  try {
    SafeFiles::exchange(a, dir / "none");
    // Records the failure without leaving the test, so the checks on the files below still run.
    ADD_FAILURE() << "exchanged with nothing";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  EXPECT_EQ(readText(a), "A");
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST(SafeFilesExchange, AVolumeThatCannotExchangeSaysSoAndChangesNothing) {
  testing::TempDir dir;
  const auto a = dir.write("a.prproj", "A");
  const auto b = dir.write("b.prproj", "B");
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::unsupported);
  const auto answer = SafeFiles::exchange(a, b);
  // The chosen way lasts beyond this test, so it is set back before the answer is checked.
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::best);
  EXPECT_EQ(answer, SafeFiles::Exchange::unsupported);
  EXPECT_EQ(readText(a), "A");
  EXPECT_EQ(readText(b), "B");
}

}  // namespace
}  // namespace vantrel
