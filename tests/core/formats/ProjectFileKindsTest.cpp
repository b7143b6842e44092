// Every project kind through the front door: read, relinked into a copy, read back.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/formats/ProjectFile.h"
#include "core/formats/photoshop/Photoshop.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/IllustratorBuilder.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

constexpr const char* kOld = "/Old/Footage/a.png";
constexpr const char* kNew = "/New/Footage/a.png";

Bytes premiereBytes() { return testing::PremiereBuilder().clip(kOld).gzip(); }

Bytes afterEffectsBytes() {
  namespace aep = testing::aep;
  return aep::write({.top = {aep::footage(aep::recordJson({.fullpath = kOld}))}});
}

// One builder serves two kinds: the format argument picks psd or psb, and the linked path sits in
// a block of the only layer either way.
Bytes photoshop(testing::psd::Format format) {
  namespace psd = testing::psd;
  psd::Document document;
  document.format = format;
  psd::Layer layer;
  layer.blocks = {psd::Block{"lnk2", psd::linkedFile(psd::FileLink{kOld})}};
  document.layers = {layer};
  return psd::build(document).bytes;
}

Bytes cinema4D() {
  testing::c4d::Scene scene;
  scene.longString(kOld);
  scene.filler();
  return scene.bytes();
}

Bytes illustrator() {
  const std::string text = testing::privateText({{.path = kOld}});
  return testing::illustratorPdf({.privateData = Bytes(text.begin(), text.end())});
}

// Keeps the order and any duplicates of the links, so a comparison with a one-element list also
// fails when a reader reports the same path twice.
std::vector<std::string> pathsOf(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.path);
  return out;
}

// The name matters as much as the bytes: it becomes the file's name on disk, and its extension
// tells ProjectFile which format to use.
struct KindCase {
  std::string name;
  Bytes bytes;
};

// One project of every kind, each linking kOld.
std::vector<KindCase> everyKind() {
  // comp.AEP is in capitals on purpose, so the match on extension has to ignore case for a real
  // kind too.
  return {
      {"cut.prproj", premiereBytes()},
      {"comp.AEP", afterEffectsBytes()},
      {"art.psd", photoshop(testing::psd::Format::psd)},
      {"art.psb", photoshop(testing::psd::Format::psb)},
      {"scene.c4d", cinema4D()},
      {"poster.ai", illustrator()},
  };
}

TEST(ProjectFileKinds, EveryKindRelinksThroughTheFrontDoor) {
  for (const auto& c : everyKind()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.write(c.name, c.bytes);
    EXPECT_EQ(pathsOf(ProjectFile::links(source)), std::vector<std::string>{kOld});

    // The prefix goes in front so that the extension stays last; the copy is read back by its
    // extension just like the source.
    const std::string copy = dir / ("copy of " + c.name);
    ProjectFile::relink(source, copy, testing::mapping({{kOld, kNew}}));
    EXPECT_EQ(pathsOf(ProjectFile::links(copy)), std::vector<std::string>{kNew});
    EXPECT_EQ(testing::readAll(source), c.bytes);
    // Nothing but the source and its copy: no temporary file is left.
    std::vector<std::string> expected = {c.name, "copy of " + c.name};
    // Which name comes first depends on the kind: art.psd sorts before "copy of art.psd", but
    // cut.prproj after "copy of cut.prproj".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::namesIn(dir.path()), expected);

    // A second relink onto the copy fails and leaves the copy as it was.
    const Bytes written = testing::readAll(copy);
    // The map changes nothing here, so the refusal can only come from the destination being there
    // already.
    EXPECT_EQ(testing::readFailure([&] { ProjectFile::relink(source, copy, testing::keepEverything()); }),
              "copy of " + c.name + " already exists.");
    EXPECT_EQ(testing::readAll(copy), written);
  }
}

// Names on Linux are bytes; a project can only hold them as text.
TEST(ProjectFileKinds, ANewPathThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  // A hex escape in C++ swallows every hex digit after it, so the character behind each one
  // matters. \xE9 ends at the slash and \x82 at the dot; a letter from a to f there would change
  // the byte.
  const std::string notUtf8[] = {
      "/New/caf\xE9/a.png",              // Latin-1, as an older disk may name it
      "/New/Footage/a\xED\xA0\x80.png",  // an encoded surrogate
      "/New/Footage/a\xE2\x82.png",      // a character cut short
  };
  for (const auto& c : everyKind()) {
    for (const auto& target : notUtf8) {
      SCOPED_TRACE(c.name + " to " + target);
      TempDir dir;
      const std::string source = dir.write(c.name, c.bytes);
      const PathMap map = testing::mapping({{kOld, target}});
      // The a.png in the message is the file name of the old path. The second and third targets
      // have stray bytes in their own file names, and the message stays the same for them.
      EXPECT_EQ(testing::readFailure([&] { ProjectFile::relink(source, dir / ("copy of " + c.name), map); }),
                "The new path for a.png isn't valid text, so this project can't be relinked.");
      // The folder is new for each target, so a copy or a temporary left by this one relink would
      // show up here.
      EXPECT_EQ(testing::namesIn(dir.path()), std::vector<std::string>{c.name});
    }
  }
}

// Photoshop documents are read from the open file, only where links can be: the same
// links and the same refusals as from their bytes.
TEST(ProjectFileKinds, PhotoshopDocumentsGiveTheSameAnswersReadInPlace) {
  namespace psd = testing::psd;
  // The same linked file sits in two identical layers and another in the document's own blocks, so
  // both readers have to agree on repeated links and on links outside the layers.
  psd::Document document;
  document.format = psd::Format::psb;
  document.width = document.height = 512;
  psd::Layer layer;
  layer.width = layer.height = 256;
  layer.blocks = {psd::Block{"lnkD", psd::linkedFile(psd::FileLink{kOld, "a.png"})}};
  document.layers = {layer, layer};
  document.blocks = {psd::Block{"lnk2", psd::linkedFile(psd::FileLink{kNew}), "8B64", true}};
  const Bytes bytes = psd::build(document).bytes;
  TempDir dir;
  // Compares whole links and not just their paths, so a difference in any part that Link's
  // equality looks at fails too.
  EXPECT_EQ(ProjectFile::links(dir.write("art.psb", bytes)), Photoshop::links(bytes));
  // Twenty bytes end inside the 26-byte Photoshop header, half the file ends somewhere in the
  // middle, and the last cut lacks a single byte. The two readers are compared with each other and
  // not with a fixed message, so rewording an error doesn't break this test.
  for (const std::size_t cut : {std::size_t{20}, bytes.size() / 2, bytes.size() - 1}) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(testing::readFailure([&] { ProjectFile::links(dir.write("cut" + std::to_string(cut) + ".psb", part)); }),
              testing::readFailure([&] { Photoshop::links(part); }))
        << cut;
  }
}

TEST(ProjectFileKinds, ADamagedProjectIsRefusedAndNothingIsWritten) {
  const std::string kinds[] = {"prproj", "aep", "psd", "psb", "c4d", "ai"};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string source = dir.write("broken." + kind, std::string("not a project at all"));
    // Each format words its own refusal, so the test asks only that there is a message.
    EXPECT_NE(testing::readFailure([&] { ProjectFile::links(source); }), "");
    EXPECT_NE(
        testing::readFailure([&] { ProjectFile::relink(source, dir / ("copy." + kind), testing::keepEverything()); }),
        "");
    EXPECT_EQ(testing::namesIn(dir.path()), std::vector<std::string>{"broken." + kind});
  }
}

}  // namespace
}  // namespace vantrel
