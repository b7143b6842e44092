// The relink part of the fixture: two Premiere projects in "relink/" whose one clip sat in
// "Vantrel Footage", a top folder of the holder that is not there (so its standing is that
// of a drive that is off), the lost files in relinkTo beside the holder (outside the fixture
// folder, so that Relink finds nothing there by itself), and ".vantrel-relink" with the move
// from relinkFrom to relinkTo. The file that the collect phase's later save of
// "ae/Opener.aep" links (laterLost) lies there too, below the same move.
//
// What it adds to the counts of the whole answer: one file of standing driveOff (one place
// with one name: the report's "Linked files" page grows by one group as short as a group
// can be) and 2 projects. It adds nothing of the standings missing, synced, possible,
// oneMac or thisMac, no project another phase offers (Collect offers only projects whose
// links reach a file) and no project in the holder outside the fixture folder.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/selfcheck/Fixture.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel::fixture {
namespace {

// Below the holder, where the projects say the clip is.
constexpr std::string_view kRelinkClip = "Vantrel Footage/Job/Shots/relink-shot.mov";
constexpr std::string_view kRelinkProjects[] = {"relink/Cut.prproj", "relink/Grade.prproj"};

void writeRelinkFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Can't write " + path.string());
}

// Where the move puts a path below relinkFrom.
std::filesystem::path movedTo(const Fixture& fixture, const std::string& path) {
  return std::filesystem::path(relinkTo(fixture)) / std::filesystem::path(path).lexically_relative(relinkFrom(fixture));
}

}  // namespace

void relinkFixture(const Fixture& fixture) {
  const std::filesystem::path folder(fixture.folder);
  const std::string clip = relinkFrom(fixture) + "/" + std::string(kRelinkClip);
  for (const auto project : kRelinkProjects) {
    testing::PremiereBuilder built;
    built.clip(clip);
    const Bytes bytes = built.gzip();
    writeRelinkFile(folder / project, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  writeRelinkFile(movedTo(fixture, clip), "footage of the relinked clip\n");
  writeRelinkFile(movedTo(fixture, laterLost(fixture)), "footage of the later save\n");
  writeRelinkFile(folder / ".vantrel-relink", relinkFrom(fixture) + "\n" + relinkTo(fixture) + "\n");
}

}  // namespace vantrel::fixture
