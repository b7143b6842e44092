#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

// The application's side of the updater link on a private session bus (dbus-run-session):
// nothing of the user's, no display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnEnvironment(home);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
