// Adds nothing yet.
#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void cleanUpFixture(const Fixture& /*fixture*/) {}

}  // namespace vantrel::fixture
