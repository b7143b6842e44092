#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TempDir.h"
#include "tests/updater/helper/HelperFixtures.h"

// The helper's tests: windows without a display, settings of their own (XDG folders in a
// temporary home), and the helper's log lines kept for the tests to read.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnHome(home);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  vantrel::testing::keepLogLines();
  return RUN_ALL_TESTS();
}
