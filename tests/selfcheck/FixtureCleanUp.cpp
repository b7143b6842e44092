// The clean-up part of the fixture. Its old projects are the relink part's two projects
// once the run has relinked them, and the folder it searches is the one that holds the
// fixture folder; it only makes sure that "ae", the folder the run offers as an archive
// inside the checked folder, is there (the collect part puts "ae/Opener.aep" in it).
// Touches no count.
#include <filesystem>

#include "tests/selfcheck/Fixture.h"

namespace vantrel::fixture {

void cleanUpFixture(const Fixture& fixture) { std::filesystem::create_directories(fixture.folder + "/ae"); }

}  // namespace vantrel::fixture
