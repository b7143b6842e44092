// The online phase's part of the fixture: one online-only project that Dropbox hands out,
// one online-only file that a project links, and this machine's Dropbox.
//
// Makes the holder this machine's Dropbox folder, in "$HOME/.dropbox/info.json" (HOME must
// lie beside the holder: scripts/selfcheck gives the run a home of its own). Adds inside the
// fixture folder, in "online" (after "ae" in every order the pages sort by), two families of
// projects, each an original that links nothing and a collected copy of it. Collect ticks
// only the original of a family when the copies go to another drive, so it leaves the
// online-only ones alone (a ticked online-only project or file stops a copy):
// - "Rough Cut.prproj" and "Rough Cut_collected.prproj", which links "Footage/Aerial.mov"
//   (by its relative place too, so a new name of the folder keeps it);
// - "Footage/Aerial.mov": online only (empty, with Dropbox's mark);
// - "Opening.c4d" and "Opening_collected.c4d", online only. A Cinema 4D scene, so that
//   Clean Up, which cannot tell what an unread project uses, knows it uses no Premiere
//   project it puts away. Its Dropbox copy, a scene that links "online/tex/Sky.hdr", which
//   is nowhere, lies outside the holder in "$HOME/dropbox-copy.bin"; the run's loopback
//   Dropbox (vantrel_selfcheck_dropbox) hands it out.
// Touches the answer's counts: one online-only project, one online-only linked file, three
// more projects and one more file of standing inside; nothing missing, nothing only on this
// machine. Once the project's copy is down, exactly one file is missing.
// ".vantrel-online" holds the place of the report's row "Online-only files" on the
// "Linked files" page of the answer, scrolled to its end (kRowY).
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/Bytes.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/Xattr.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/SceneBuilder.h"

namespace vantrel::fixture {
namespace {

// How far below the top of the report window's content the middle of the row
// "Online-only files" lies, the last row of the answer's "Linked files" page once its list
// is at its end: the window's first height less its bottom bar and half a row.
constexpr const char* kRowY = "608";

void writeOnlineFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// An online-only file as the Dropbox client leaves it: empty, with its mark.
void onlinePlaceholder(const std::string& path) {
  writeOnlineFile(path, "");
  if (!Xattr::write(path, Xattr::kPlaceholder, view(std::string("1")))) {
    throw std::runtime_error("the file system keeps no user attributes: " + path);
  }
}

}  // namespace

void onlineFixture(const Fixture& fixture) {
  // The Dropbox client's own file names the Dropbox folder: never the user's.
  const std::string home = Folders::home();
  if (!home.starts_with(PathParts::of(fixture.holder).folder + "/")) {
    throw std::runtime_error("HOME (" + home + ") is not the run's own beside the holder; scripts/selfcheck makes one");
  }
  writeOnlineFile(home + "/.dropbox/info.json", nlohmann::json{{"personal", {{"path", fixture.holder}}}}.dump());

  const std::string online = fixture.folder + "/online";
  writeOnlineFile(online + "/Rough Cut.prproj", asText(testing::PremiereBuilder().gzip()));

  onlinePlaceholder(online + "/Footage/Aerial.mov");
  testing::PremiereBuilder cut;
  cut.clip(online + "/Footage/Aerial.mov", "Footage/Aerial.mov");
  writeOnlineFile(online + "/Rough Cut_collected.prproj", asText(cut.gzip()));

  writeOnlineFile(online + "/Opening.c4d", asText(testing::c4d::Scene().bytes()));
  testing::c4d::Scene opening;
  opening.shortString(online + "/tex/Sky.hdr");
  opening.filler();
  writeOnlineFile(home + "/dropbox-copy.bin", asText(opening.bytes()));
  onlinePlaceholder(online + "/Opening_collected.c4d");

  // The whole text is the number: no line break after it.
  writeOnlineFile(fixture.folder + "/.vantrel-online", kRowY);
}

}  // namespace vantrel::fixture
