// The relink part of the fixture: two Premiere projects in "relink/" whose one clip sat on
// a drive that is not connected ("/Volumes/Vantrel Footage"), the clip itself in a folder
// beside the fixture folder, and ".vantrel-relink" with the move from the one to the other.
//
// What it adds to the counts of the whole answer: one file of standing driveOff (one place
// with one name: the report's "Linked files" page grows by one group as short as a group
// can be) and 2 projects. It adds nothing of the standings missing, synced, possible,
// oneMac or thisMac, no project another phase offers (Collect offers only projects whose
// links reach a file) and no project in the folder that holds the fixture folder. The
// clip's name is found nowhere in the fixture folder, so neither the check nor Relink's
// own look finds it there.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/selfcheck/Fixture.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel::fixture {
namespace {

// Where the projects say their footage is: a drive that is not connected here.
constexpr std::string_view kRelinkFrom = "/Volumes/Vantrel Footage/Job";
// Where it is now, beside the fixture folder (outside it, so that Relink finds nothing there
// by itself).
constexpr std::string_view kRelinkToName = "Footage now";

struct RelinkProject {
  std::string_view path;                  // inside the fixture folder
  std::vector<std::string_view> footage;  // below kRelinkFrom, and below the new place
};

const std::vector<RelinkProject>& relinkProjects() {
  static const std::vector<RelinkProject> projects = {
      {"relink/Cut.prproj", {"Shots/relink-shot.mov"}},
      {"relink/Grade.prproj", {"Shots/relink-shot.mov"}},
  };
  return projects;
}

void writeRelinkFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Can't write " + path.string());
}

}  // namespace

void relinkFixture(const Fixture& fixture) {
  const std::filesystem::path folder(fixture.folder);
  const std::filesystem::path now = std::filesystem::path(fixture.holder) / kRelinkToName;
  for (const auto& project : relinkProjects()) {
    testing::PremiereBuilder built;
    for (const auto& footage : project.footage) {
      built.clip(std::string(kRelinkFrom) + "/" + std::string(footage));
      writeRelinkFile(now / footage, "footage of " + std::string(footage) + "\n");
    }
    const Bytes bytes = built.gzip();
    writeRelinkFile(folder / project.path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  writeRelinkFile(folder / ".vantrel-relink", std::string(kRelinkFrom) + "\n" + now.string() + "\n");
}

}  // namespace vantrel::fixture
