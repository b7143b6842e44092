// Adds nothing yet.
#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void onlineFixture(const Fixture& /*fixture*/) {}

}  // namespace vantrel::fixture
