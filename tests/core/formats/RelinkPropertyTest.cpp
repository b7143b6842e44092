/*
 * Checks that relinking, the replacing of media paths inside a project file, holds up across
 * project kinds. The parameterised tests build the samples of one kind and hand the bytes with a
 * seed to relinkFault, which gives nullopt when it finds nothing wrong. For mutated input the same
 * seed also drives the mutation, so the seed in a failure message is enough to repeat it. The
 * other tests use hand-built documents: bothForms stores one path in two Unicode forms, and two
 * single cases cover rarer Photoshop layouts. Where a test depends on links being present, it
 * calls links first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/IllustratorBuilder.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/ProjectSamples.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkProperty.h"
#include "tests/support/SceneBuilder.h"

namespace vantrel {
namespace {

using testing::Destinations;
using testing::ProjectKind;
using testing::relinkFault;
using testing::writer;

namespace aep = testing::aep;
namespace psd = testing::psd;

// Mutated inputs per kind: enough to reach every reader's refusals and odd corners, few
// enough for the sanitizer build.
constexpr std::uint32_t kSeeds = 1000;

class RelinkProperty : public ::testing::TestWithParam<ProjectKind> {};

TEST_P(RelinkProperty, HoldsForEverySample) {
  const auto& format = writer(GetParam());
  const auto samples = testing::projectSamples(GetParam());
  ASSERT_FALSE(samples.empty());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Without a link there is nothing to relink and the check below would say nothing about the
    // writer, so a sample that reads as empty stops the test.
    ASSERT_FALSE(format.links(samples[i]).empty()) << "sample " << i;
    for (std::uint32_t seed = 0; seed < 5; ++seed) {
      EXPECT_EQ(relinkFault(format, samples[i], seed), std::nullopt) << "sample " << i << ", seed " << seed;
    }
  }
}

// The seed picks the sample and starts the generator, so it alone decides the result. With 3
// samples, seed 7 mutates samples[1]. An empty sample list would divide by zero here.
Bytes mutatedSample(const std::vector<Bytes>& samples, std::uint32_t seed) {
  std::mt19937 random(seed);
  return testing::mutated(samples[seed % samples.size()], random);
}

TEST_P(RelinkProperty, HoldsForMutatedSamples) {
  const auto& format = writer(GetParam());
  const auto samples = testing::projectSamples(GetParam());
  // Counts the inputs that still give at least one link. An input that reads without links is
  // still checked below but not counted.
  std::size_t read = 0;
  for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Bytes input = mutatedSample(samples, seed);
    try {
      if (!format.links(input).empty()) ++read;
    } catch (const std::exception&) {
      // Refusing a broken input with an exception is an allowed outcome, so there is nothing more
      // to check for this seed.
      continue;
    }
    // Outside the try on purpose: once links has accepted the input, an exception from relinking
    // fails the test instead of passing as a refusal.
    const auto fault = relinkFault(format, input, seed);
    EXPECT_EQ(fault, std::nullopt) << "seed " << seed;
  }
  // The property must have been checked on a fair share of inputs with links.
  EXPECT_GT(read, kSeeds / 10);
}

// Linux homes and drives as new places.
TEST_P(RelinkProperty, HoldsForDestinationsOnLinux) {
  const auto& format = writer(GetParam());
  for (const auto& sample : testing::projectSamples(GetParam())) {
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
      EXPECT_EQ(relinkFault(format, sample, seed, Destinations::anywhere), std::nullopt) << "seed " << seed;
    }
  }
}

std::string kindName(const ::testing::TestParamInfo<ProjectKind>& kind) { return testing::name(kind.param); }

// The empty first argument leaves the test names without a prefix, and kindName puts the kind in
// place of an index.
INSTANTIATE_TEST_SUITE_P(, RelinkProperty, ::testing::ValuesIn(testing::kProjectKinds), kindName);

// One path stored in two places, composed (NFC) in the first and decomposed (NFD) in the
// second: the readers that report it once must have the writer ask the map with the
// reported form at both places.
const std::string kComposedPath = "/Users/ann/Caf\xC3\xA9/a.png";
// The é is the two bytes C3 A9 in the composed path and a plain e followed by CC 81 here, so the
// paths look the same but differ as bytes, and this one is a byte longer.
const std::string kDecomposedPath = "/Users/ann/Cafe\xCC\x81/a.png";

// Builds a document of the given kind that holds both spellings as separate stored strings. The
// value after the switch is reached only for a kind without a case.
Bytes bothForms(ProjectKind kind) {
  switch (kind) {
    case ProjectKind::premiere:
      return testing::PremiereBuilder().clip(kComposedPath).clip(kDecomposedPath).gzip();
    case ProjectKind::afterEffects:
      return aep::write({.top = {aep::footage(aep::recordJson({.fullpath = kComposedPath})),
                                 aep::footage(aep::recordJson({.fullpath = kDecomposedPath}))}});
    case ProjectKind::photoshop: {
      // The two spellings sit in different block lists: the decomposed one in a block of the
      // second layer, the composed one in a block of the document itself.
      psd::Document document;
      psd::Layer linked;
      linked.blocks = {psd::Block{"lnkD", psd::linkedFile({kDecomposedPath})}};
      document.layers = {psd::Layer{}, linked};
      document.blocks = {psd::Block{"lnk2", psd::linkedFile({kComposedPath})}};
      return psd::build(document).bytes;
    }
    case ProjectKind::cinema4d: {
      testing::c4d::Scene scene;
      scene.longString(kComposedPath);
      scene.filler();
      scene.longString(kDecomposedPath);
      return scene.bytes();
    }
    case ProjectKind::illustrator: {
      // The decomposed path appears twice, as the second entry of the first list and alone in the
      // second list.
      const std::string text =
          testing::privateText({{.path = kComposedPath}, {.path = kDecomposedPath}}, {kDecomposedPath});
      return testing::illustratorPdf({.privateData = Bytes(text.begin(), text.end())});
    }
  }
  return {};
}

TEST(RelinkPropertyForms, AfterEffectsReportsAndRelinksEachForm) {
  const Bytes project = bothForms(ProjectKind::afterEffects);
  const auto links = writer(ProjectKind::afterEffects).links(project);
  // The two forms count as two links here, unlike the single link expected from the Illustrator
  // reader below.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].path, kDecomposedPath);
  EXPECT_EQ(relinkFault(writer(ProjectKind::afterEffects), project, 0), std::nullopt);
}

TEST(RelinkPropertyForms, IllustratorAsksTheMapWithTheReportedForm) {
  const Bytes document = bothForms(ProjectKind::illustrator);
  const auto links = writer(ProjectKind::illustrator).links(document);
  // Both spellings collapse into one link that carries the composed form. A map asked with the
  // decomposed form would not know the path, and that place would keep its old value.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].path, kComposedPath);
  EXPECT_EQ(relinkFault(writer(ProjectKind::illustrator), document, 0), std::nullopt);
}

TEST(RelinkPropertyForms, PremiereAsksTheMapWithEachBlocksOwnForm) {
  EXPECT_EQ(relinkFault(writer(ProjectKind::premiere), bothForms(ProjectKind::premiere), 0), std::nullopt);
}

TEST(RelinkPropertyForms, PhotoshopAsksTheMapWithEachLinksOwnForm) {
  EXPECT_EQ(relinkFault(writer(ProjectKind::photoshop), bothForms(ProjectKind::photoshop), 0), std::nullopt);
}

TEST(RelinkPropertyForms, Cinema4DAsksTheMapWithEachStringsOwnForm) {
  EXPECT_EQ(relinkFault(writer(ProjectKind::cinema4d), bothForms(ProjectKind::cinema4d), 0), std::nullopt);
}

// The descriptor is named OtherFileLink, yet its fullPath must still be reported as one link and
// be relinked.
TEST(RelinkPropertyCases, PhotoshopFullPathOutsideAnExternalFileLink) {
  psd::Document document;
  Bytes other;
  appendBE(other, 16, 4);
  bytes::append(other, psd::descriptor("OtherFileLink", {psd::text("fullPath", "/Users/ann/a.png")}));
  document.blocks = {psd::Block{"lnk2", psd::linkedData({psd::entry({.descriptor = other})})}};
  const Bytes bytes = psd::build(document).bytes;
  ASSERT_EQ(writer(ProjectKind::photoshop).links(bytes).size(), 1u);
  EXPECT_EQ(relinkFault(writer(ProjectKind::photoshop), bytes, 0), std::nullopt);
}

// The link sits in a layer block of a document in the psb format. Replacing a path can change the
// block's length, so the padding after it has to come out right too.
TEST(RelinkPropertyCases, PhotoshopLargeDocumentPixelSourcePadding) {
  psd::Layer pixels;
  pixels.blocks = {psd::Block{"PxSc", psd::externalFileLink({"/Volumes/Media/b.tif"})}};
  psd::Document document;
  document.format = psd::Format::psb;
  document.layers = {psd::Layer{}, pixels};
  const Bytes bytes = psd::build(document).bytes;
  ASSERT_EQ(writer(ProjectKind::photoshop).links(bytes).size(), 1u);
  EXPECT_EQ(relinkFault(writer(ProjectKind::photoshop), bytes, 0), std::nullopt);
}

}  // namespace
}  // namespace vantrel
