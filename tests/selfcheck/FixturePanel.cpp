// Adds "panel/Titles.aep", an After Effects project that links one picture beside it, so
// that the check has a project to read even alone. Its link stands inside the folder:
// it adds no warned file, no copy, no relink and no old project to any phase's counts.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/selfcheck/Fixture.h"
#include "tests/support/AfterEffectsBuilder.h"

namespace vantrel::fixture {
namespace {

void writePanelFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void panelFixture(const Fixture& fixture) {
  namespace aep = vantrel::testing::aep;
  const std::string picture = fixture.folder + "/panel/title card.png";
  writePanelFile(picture, "title card");
  const Bytes project =
      aep::write({.top = {aep::footage(aep::recordJson({.fullpath = picture, .base = 1, .target = 1}))}});
  writePanelFile(fixture.folder + "/panel/Titles.aep", std::string(project.begin(), project.end()));
}

}  // namespace vantrel::fixture
