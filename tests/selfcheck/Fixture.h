#pragma once

#include <string>

// The fixture of the self-check ("--test"): a throw-away folder for the run to check and
// change, and what lies around it. Each phase of the run adds what its own checks need,
// in its own file; main calls them in the order of the run's phases.
namespace vantrel::fixture {

struct Fixture {
  std::string holder;   // the throw-away folder that holds everything below
  std::string folder;   // holder + "/fixture": the folder the run checks
  std::string scratch;  // the scratch folder, on another file system where one was given
};

void panelFixture(const Fixture& fixture);
void movesFixture(const Fixture& fixture);
void collectFixture(const Fixture& fixture);
void relinkFixture(const Fixture& fixture);
void cleanUpFixture(const Fixture& fixture);
void onlineFixture(const Fixture& fixture);

}  // namespace vantrel::fixture
