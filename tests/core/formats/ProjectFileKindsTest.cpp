// Every project kind through the front door: read, relinked into a copy, read back.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/formats/ProjectFile.h"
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

Bytes premiere() { return testing::PremiereBuilder().clip(kOld).gzip(); }

Bytes afterEffects() {
  namespace aep = testing::aep;
  return aep::write({.top = {aep::footage(aep::recordJson({.fullpath = kOld}))}});
}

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

std::vector<std::string> paths(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.path);
  return out;
}

TEST(ProjectFileKinds, EveryKindRelinksThroughTheFrontDoor) {
  struct Case {
    std::string name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"cut.prproj", premiere()},
      {"comp.AEP", afterEffects()},
      {"art.psd", photoshop(testing::psd::Format::psd)},
      {"art.psb", photoshop(testing::psd::Format::psb)},
      {"scene.c4d", cinema4D()},
      {"poster.ai", illustrator()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.write(c.name, c.bytes);
    EXPECT_EQ(paths(ProjectFile::links(source)), std::vector<std::string>{kOld});

    const std::string copy = dir / ("copy of " + c.name);
    ProjectFile::relink(source, copy, testing::mapping({{kOld, kNew}}));
    EXPECT_EQ(paths(ProjectFile::links(copy)), std::vector<std::string>{kNew});
    EXPECT_EQ(testing::readAll(source), c.bytes);
    // Nothing but the source and its copy: no temporary file is left.
    std::vector<std::string> expected = {c.name, "copy of " + c.name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::namesIn(dir.path()), expected);

    // A second relink onto the copy fails and leaves the copy as it was.
    const Bytes written = testing::readAll(copy);
    EXPECT_EQ(testing::readFailure([&] { ProjectFile::relink(source, copy, testing::keepEverything()); }),
              "copy of " + c.name + " already exists.");
    EXPECT_EQ(testing::readAll(copy), written);
  }
}

TEST(ProjectFileKinds, ADamagedProjectIsRefusedAndNothingIsWritten) {
  const std::string kinds[] = {"prproj", "aep", "psd", "psb", "c4d", "ai"};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string source = dir.write("broken." + kind, std::string("not a project at all"));
    EXPECT_NE(testing::readFailure([&] { ProjectFile::links(source); }), "");
    EXPECT_NE(testing::readFailure([&] { ProjectFile::relink(source, dir / ("copy." + kind), testing::keepEverything()); }),
              "");
    EXPECT_EQ(testing::namesIn(dir.path()), std::vector<std::string>{"broken." + kind});
  }
}

}  // namespace
}  // namespace vantrel
