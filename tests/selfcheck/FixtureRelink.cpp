// Adds nothing yet.
#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void relinkFixture(const Fixture& /*fixture*/) {}

}  // namespace vantrel::fixture
