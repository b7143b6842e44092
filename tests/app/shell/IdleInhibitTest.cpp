#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/shell/IdleInhibit.h"

namespace vantrel {
namespace {

// Each test runs in its own process, so the bus address set here is the one Qt reads.
TEST(IdleInhibit, WithoutASystemBusNothingIsHeldAndNothingFails) {
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/vantrel-no-bus"));
  IdleInhibit awake;
  EXPECT_EQ(awake.hold("Copying files"), nullptr);
  EXPECT_EQ(awake.hold("Copying files"), nullptr);  // and again, after a failed connection
}

}  // namespace
}  // namespace vantrel
