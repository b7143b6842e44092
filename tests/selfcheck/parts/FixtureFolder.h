#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/platform/Folders.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/support/TempDir.h"

namespace vantrel::fixture {

// The fixture's places as scripts/selfcheck lays them out, in a test's own folder: the
// holder is this home's Dropbox folder, the home lies beside it (so that what the parts keep
// beside the holder stays inside the test's folder), and the process's home is that one for
// the test's life.
struct FixtureFolder : ::testing::Test {
  testing::TempDir disk;
  Fixture fixture{
      .holder = disk.folder("Dropbox"), .folder = disk.folder("Dropbox/fixture"), .scratch = disk.folder("scratch")};
  std::string home = disk.folder("home/ann");

  FixtureFolder() { Folders::setHome(home); }
  ~FixtureFolder() override { Folders::setHome(std::nullopt); }

  // The whole fixture, every phase's part in the order the generator makes them.
  void makeWhole() const {
    panelFixture(fixture);
    movesFixture(fixture);
    collectFixture(fixture);
    relinkFixture(fixture);
    cleanUpFixture(fixture);
    onlineFixture(fixture);
  }
};

}  // namespace vantrel::fixture
