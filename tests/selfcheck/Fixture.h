#pragma once

#include <filesystem>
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

// The relink phase's move: everything the projects name below the holder now lies in
// relinkTo, beside it. Two kinds of link are lost below the holder: a clip in a top folder
// that is not there (its standing is that of a drive that is off, so nothing in the answer
// is missing), and laterLost, which the collect phase's later save of "ae/Opener.aep" links
// inside the fixture folder, where it never was: once that save is in place the next check
// records it as missing in the folder's history, and the relink makes it gone.
inline std::string relinkFrom(const Fixture& fixture) { return fixture.holder; }
inline std::string relinkTo(const Fixture& fixture) {
  return (std::filesystem::path(fixture.holder).parent_path() / "Footage now").string();
}
inline std::string laterLost(const Fixture& fixture) { return fixture.folder + "/gone/relink-later.mov"; }

void panelFixture(const Fixture& fixture);
void movesFixture(const Fixture& fixture);
void collectFixture(const Fixture& fixture);
void relinkFixture(const Fixture& fixture);
void cleanUpFixture(const Fixture& fixture);
void onlineFixture(const Fixture& fixture);

}  // namespace vantrel::fixture
