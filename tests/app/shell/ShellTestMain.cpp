#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

// The shell's tests: widgets without a display, nothing of the user's (so the
// single-instance socket is the test's own), an English locale.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnEnvironment(home);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
