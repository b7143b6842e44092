// The collect phase's part of the fixture: "ae/Opener.aep" with its later save ".newer",
// a second project to untick, four files found only on this machine, and a long file
// that keeps a copy to the other drive going until its Stop arrives.
//
// Adds inside the fixture folder: "ae/Opener.aep" and "ae/Second.aep" (the two projects
// of the Collect page, each with a project copy in the plan), their media in "ae/media"
// (among them "long take.mov", 1 GiB and sparse: copied to the other drive it needs that
// much room there, where the run stops it early), "ae/later/fill_test.png" (linked only
// by ".newer") and ".newer" (no project extension, so no check reads it), which also
// links the relink phase's laterLost, missing until the relink finds it. Adds outside the
// holder, in the nearest folder above it that lies on this machine's own disk: the folder
// "vantrel on this machine" with "still 1.png" … "still 4.png", which "ae/Opener.aep"
// links.
// Touches the answer's counts: exactly 4 files only on this machine (the standing
// thisMac, which the headline then names) and no missing file. The standing needs the
// fixture folder away from this machine's own disk: a holder on a drive or in a cloud
// folder, as its path tells ("/mnt/<drive>/…", a folder named "Dropbox", …).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/check/Report.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/support/AfterEffectsBuilder.h"

namespace vantrel::fixture {
namespace {

namespace aep = vantrel::testing::aep;

// Long enough that copying it is still under way when the run's Stop arrives: the run
// takes a picture between the copy's start and the click, some tenths of a second.
constexpr std::uintmax_t kLongTake = std::uintmax_t{1} << 30;

void writeCollectFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A footage item of a file in a folder below "ae", found by its place relative to the
// project too, as After Effects keeps it: one step up from the project, two down.
aep::Chunk nearbyFootage(const std::filesystem::path& media) {
  return aep::footage(aep::recordJson({.fullpath = media.string(), .base = 1, .target = 2}));
}

// `lost`: for the later save, the relink phase's lost file, which it links too.
Bytes openerProject(const std::filesystem::path& ae, const std::vector<std::filesystem::path>& stills,
                    const std::optional<std::string>& lost) {
  std::vector<aep::Chunk> items = {nearbyFootage(ae / "media" / "opener.mov"),
                                   nearbyFootage(ae / "media" / "long take.mov")};
  for (const auto& still : stills) items.push_back(aep::footage(aep::recordJson({.fullpath = still.string()})));
  if (lost) {
    items.push_back(nearbyFootage(ae / "later" / "fill_test.png"));
    items.push_back(aep::footage(aep::recordJson({.fullpath = *lost})));
  }
  return aep::write({.top = items});
}

// The folder for the files only on this machine: in the nearest folder above the holder
// where it lies on this machine's own disk.
std::filesystem::path thisMachine(const std::filesystem::path& holder) {
  const std::string here(Report::place("/"));
  for (auto above = holder.parent_path(); above.has_relative_path(); above = above.parent_path()) {
    const auto candidate = above / "vantrel on this machine";
    if (Report::place((candidate / "still 1.png").string()) == here) return candidate;
  }
  return holder.root_path() / "vantrel on this machine";
}

}  // namespace

void collectFixture(const Fixture& fixture) {
  const std::filesystem::path folder = fixture.folder;
  const std::filesystem::path ae = folder / "ae";
  const std::filesystem::path here = thisMachine(fixture.holder);

  const auto project = [](const std::filesystem::path& path, const Bytes& bytes) {
    writeCollectFile(path, std::string(bytes.begin(), bytes.end()));
  };
  std::vector<std::filesystem::path> stills;
  for (int n = 1; n <= 4; ++n) {
    stills.push_back(here / ("still " + std::to_string(n) + ".png"));
    writeCollectFile(stills.back(), "still " + std::to_string(n));
  }
  writeCollectFile(ae / "media" / "opener.mov", "opener");
  writeCollectFile(ae / "media" / "long take.mov", "long take");
  std::filesystem::resize_file(ae / "media" / "long take.mov", kLongTake);
  writeCollectFile(ae / "media" / "second.mov", "second");
  writeCollectFile(ae / "later" / "fill_test.png", "fill");

  project(ae / "Opener.aep", openerProject(ae, stills, std::nullopt));
  project(folder / ".newer", openerProject(ae, stills, laterLost(fixture)));
  project(ae / "Second.aep", aep::write({.top = {nearbyFootage(ae / "media" / "second.mov")}}));

  if (Report::place(folder.string()) == Report::place("/")) {
    std::fprintf(stderr,
                 "vantrel_fixture: %s lies on this machine's own disk, so no linked file counts as only on this "
                 "machine; give a holder on a drive or in a cloud folder\n",
                 folder.c_str());
  }
}

}  // namespace vantrel::fixture
