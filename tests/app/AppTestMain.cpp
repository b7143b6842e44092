#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

// The application's state tests run with an event loop of their own, no display, and
// nothing of the user's, with an English locale.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnEnvironment(home);
  QCoreApplication application(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
