#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

// The widgets' tests: a GUI application on the offscreen platform, nothing of the
// user's, an English locale.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnEnvironment(home);
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
