// Every format in the front door's table, over cut-short and damaged copies of a sample
// project: each is refused with a ReadError saying what is wrong, never a crash or another
// error. A new format joins by being in the table and having a sample here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/files/ReadError.h"
#include "core/formats/ProjectFile.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/ProjectSamples.h"

namespace vantrel {
namespace {

using Code = ReadError::Code;
using testing::ProjectKind;

const std::map<std::string, ProjectKind> kSampleOf = {
    {"aep", ProjectKind::afterEffects}, {"prproj", ProjectKind::premiere}, {"psd", ProjectKind::photoshop},
    {"psb", ProjectKind::photoshop},    {"ai", ProjectKind::illustrator},  {"c4d", ProjectKind::cinema4d},
};

// What a reader may say about bytes that are not a whole, sound project.
bool isAboutTheBytes(Code code) {
  return code == Code::damaged || code == Code::cutShort || code == Code::tooLarge || code == Code::unsupported;
}

// Runs `read`; nothing when it succeeds, else the ReadError's code. Any other error fails.
std::optional<Code> refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const ReadError& error) {
    return error.code();
  }
  return std::nullopt;
}

TEST(FormatTable, EveryTypeHasOneKindWithItsFacts) {
  using ProjectFile::Kind;
  struct Case {
    const char* extension;
    Kind kind;
    bool rewritesCopies;
    bool alwaysLinks;
  };
  const Case cases[] = {
      {"aep", Kind::afterEffects, true, true},     {"prproj", Kind::premiere, true, true},
      {"ai", Kind::illustrator, false, false},     {"psd", Kind::photoshop, false, false},
      {"psb", Kind::photoshopLarge, false, false}, {"c4d", Kind::cinema4D, false, true},
  };
  std::vector<std::string> extensions;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    extensions.push_back(c.extension);
    EXPECT_EQ(ProjectFile::kindOf(c.extension), c.kind);
    const auto facts = ProjectFile::factsOf(c.extension);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->extension, c.extension);
    EXPECT_EQ(facts->rewritesCopies, c.rewritesCopies);
    EXPECT_EQ(facts->alwaysLinks, c.alwaysLinks);
    EXPECT_EQ(ProjectFile::factsOf(c.kind).extension, c.extension);
  }
  EXPECT_EQ(ProjectFile::types(), extensions);
  for (const char* other : {"", "PSD", "mov", "prproj2", "indd"}) {
    EXPECT_FALSE(ProjectFile::factsOf(other)) << other;
    EXPECT_FALSE(ProjectFile::isType(other)) << other;
  }
}

TEST(FormatTable, EveryFormatHasASample) {
  for (const auto& format : ProjectFile::formats()) {
    EXPECT_TRUE(kSampleOf.contains(format.extension)) << format.extension;
    EXPECT_TRUE(ProjectFile::isType(format.extension)) << format.extension;
  }
}

// A cut that takes only bytes a format keeps after the project itself may read, and
// then gives every link of the whole.
TEST(FormatTable, EveryCutOfAProjectIsRefusedAsCutShortOrDamaged) {
  for (const auto& format : ProjectFile::formats()) {
    SCOPED_TRACE(format.extension);
    ASSERT_TRUE(kSampleOf.contains(format.extension));
    const Bytes whole = testing::projectSamples(kSampleOf.at(format.extension)).front();
    const auto all = format.links(whole);
    ASSERT_FALSE(all.empty());
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const ByteView cut(whole.data(), length);
      std::vector<Link> found;
      if (const auto read = refusal([&] { found = format.links(cut); })) {
        EXPECT_TRUE(*read == Code::cutShort || *read == Code::damaged) << length << " " << static_cast<int>(*read);
        const auto relinked = refusal([&] { format.relinked(cut, "/Jobs/copy", testing::keepEverything()); });
        ASSERT_TRUE(relinked) << length;
        EXPECT_TRUE(*relinked == Code::cutShort || *relinked == Code::damaged) << length;
      } else {
        EXPECT_EQ(found, all) << length;
      }
    }
  }
}

// One test per format, so that the formats' runs, long for the larger samples, go side by side.
// The parameters come from types(), which is safe to read while tests are registered;
// EveryFormatHasASample holds that it names every format of the table.
class FormatTableDamage : public ::testing::TestWithParam<std::string> {};

TEST_P(FormatTableDamage, DamagedBytesAreReadOrRefusedAsBadBytes) {
  const auto& formats = ProjectFile::formats();
  const auto format = std::find_if(formats.begin(), formats.end(),
                                   [](const ProjectFile::Format& f) { return f.extension == GetParam(); });
  ASSERT_NE(format, formats.end());
  ASSERT_TRUE(kSampleOf.contains(format->extension));
  const Bytes whole = testing::projectSamples(kSampleOf.at(format->extension)).front();
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
      Bytes changed = whole;
      changed[at] ^= change;
      const auto read = refusal([&] { format->links(changed); });
      if (read) {
        EXPECT_TRUE(isAboutTheBytes(*read)) << at << " " << static_cast<int>(*read);
      }
      const auto relinked = refusal([&] { format->relinked(changed, "/Jobs/copy", testing::keepEverything()); });
      // A relinked copy may also be refused because it would not come out right.
      if (relinked) {
        EXPECT_TRUE(isAboutTheBytes(*relinked) || *relinked == Code::cantChange) << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FormatTableDamage, ::testing::ValuesIn(ProjectFile::types()),
                         [](const ::testing::TestParamInfo<std::string>& each) { return each.param; });

}  // namespace
}  // namespace vantrel
