#include <gtest/gtest.h>

#include <QCoreApplication>

// The update layer hands its results back through an event loop: the tests run one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
