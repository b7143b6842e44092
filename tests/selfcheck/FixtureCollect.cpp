// Adds nothing yet.
#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void collectFixture(const Fixture& /*fixture*/) {}

}  // namespace vantrel::fixture
