// The moves phase's part of the fixture: ".vantrel-scratch", and "Other.aep" in the holder
// beside the fixture folder, whose four links into the fixture folder break when the
// folder gets a new name.
//
// Adds ".vantrel-scratch" (its whole text the scratch folder's path, without a line
// break: the collect phase uses it as it stands), the four media files "moves/take 1.mov"
// … "moves/take 4.mov" inside the fixture folder, which nothing inside it links (so they
// add nothing to the answer's counts), and "Other.aep" in the holder, the project that
// the search of the holder finds outside the fixture folder.
// Touches the count of links that a new name of the fixture folder breaks: exactly these
// four, all from "Other.aep". Every other part's links from projects in the holder into
// the fixture folder must keep their file through such a rename: links from inside the
// fixture folder carry their place relative to the project (After Effects'
// "ascendcount_base" and "ascendcount_target"), and none come from outside it.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/selfcheck/Fixture.h"
#include "tests/support/AfterEffectsBuilder.h"

namespace vantrel::fixture {
namespace {

namespace aep = vantrel::testing::aep;

void writeMovesFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void movesFixture(const Fixture& fixture) {
  const std::filesystem::path folder = fixture.folder;
  writeMovesFile(folder / ".vantrel-scratch", fixture.scratch);

  std::vector<aep::Chunk> footage;
  for (int n = 1; n <= 4; ++n) {
    const auto media = folder / "moves" / ("take " + std::to_string(n) + ".mov");
    writeMovesFile(media, "take " + std::to_string(n));
    // A full path only: the project finds these files only where they are now.
    footage.push_back(aep::footage(aep::recordJson({.fullpath = media.string()})));
  }
  const Bytes other = aep::write({.top = footage});
  writeMovesFile(std::filesystem::path(fixture.holder) / "Other.aep", std::string(other.begin(), other.end()));
}

}  // namespace vantrel::fixture
