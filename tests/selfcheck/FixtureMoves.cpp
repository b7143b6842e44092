// Adds ".vantrel-scratch" naming the scratch folder (the run refuses a folder without any
// of its control files); touches no count.
#include <fstream>
#include <stdexcept>

#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void movesFixture(const Fixture& fixture) {
  std::ofstream out(fixture.folder + "/.vantrel-scratch");
  out << fixture.scratch << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write .vantrel-scratch");
}

}  // namespace vantrel::fixture
