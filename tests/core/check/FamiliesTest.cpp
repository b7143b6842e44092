/*
 * Checks how linked files are sorted into folders by type and how numbered files are grouped into
 * families. One function maps an extension to a folder name, one reduces a file name to a key with
 * its number replaced by "#", and one lists the files on disk that belong with a linked file. The
 * first two are tested on plain strings, the last on real folders built for each test. Which files
 * belong together depends on the link's own name, the file's kind and the kind of project that
 * links to it.
 */
#include <gtest/gtest.h>

#include "core/check/Families.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using NameList = std::vector<std::string>;

// Images is the fallback for whatever isn't listed elsewhere, the empty extension included. The
// extension has to match as a whole: "mov2" is not taken for "mov".
TEST(TypeFolder, ByExtensionInAnyCase) {
  struct Case {
    const char* extension;
    const char* folder;
  };
  const Case cases[] = {
      {"MOV", "Video"},
      {"mp4", "Video"},
      {"r3d", "Video"},
      {"BRAW", "Video"},
      {"webm", "Video"},
      {"wav", "Audio"},
      {"AIFF", "Audio"},
      {"m4a", "Audio"},
      {"aep", "Projects and artwork"},
      {"PSB", "Projects and artwork"},
      {"obj", "Projects and artwork"},
      {"fbx", "Projects and artwork"},
      {"abc", "Projects and artwork"},
      {"", "Images"},
      {"exr", "Images"},
      {"png", "Images"},
      {"gltf", "Images"},
      {"mov2", "Images"},
  };
  for (const auto& c : cases) EXPECT_EQ(typeFolder(c.extension), c.folder) << c.extension;
}

// Only the number at the end of the base counts, and the extension is lowered.
// "A001_C003_0101AB_002.R3D" keeps its earlier digits and becomes "A001_C003_0101AB_#.r3d". There
// is no key when no number stands there or when the kind of file is numbered for other reasons.
TEST(SequenceKey, NumberedNames) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"shot_0042.exr", "shot_#.exr"},
      {"shot_7.EXR", "shot_#.exr"},
      {"Shot_0042.exr", "Shot_#.exr"},  // the base keeps its case
      {"A001_C003_0101AB_002.R3D", "A001_C003_0101AB_#.r3d"},
      {"0001.dpx", "#.dpx"},
      {"frame12", "frame#."},           // no extension
      {"layer_01.psd", "layer_#.psd"},  // artwork kinds that are not project versions
      {"cache_0001.abc", "cache_#.abc"},
      {"take_\u0661\u0662.png", "take_#.png"},  // Arabic-Indic digits
      {"plate_\u00bd.png", "plate_#.png"},      // a fraction is a number character
      {"shot_1\u0301.png", "shot_#.png"},       // a digit with a mark is one character
      {"shot_\u0301.png", std::nullopt},
      {"clip01.mov", std::nullopt},  // numbered clips are takes, not frames
      {"mix_02.wav", std::nullopt},
      {"edit_v2.prproj", std::nullopt},
      {"cut_01.prproj", std::nullopt},
      {"comp_3.aep", std::nullopt},
      {"scene_3.c4d", std::nullopt},
      {"logo_2.ai", std::nullopt},
      {"logo.png", std::nullopt},
      {".hidden", std::nullopt},
      {".0001", ".#."},  // a hidden name has no extension
      {"shot_0042.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sequenceKey(c.name), c.key) << c.name;
}

// A linked file inside a folder built for the test.
class SequenceMembers : public ::testing::Test {
 protected:
  // The link and the file found for it get the same path, even when the name is a pattern such as
  // "tex_<UDIM>.png" that no file bears.
  Scan::Found link(const std::string& project, const std::string& name) {
    return testing::found(tree / project, tree / ("Shots/" + name), Standing::inside, tree / ("Shots/" + name));
  }
  // Here name is what the project links to and file is the path handed in as found; the two differ
  // in the tile tests.
  NameList members(const std::string& project, const std::string& name, const std::string& file) {
    return sequenceMembers(tree / ("Shots/" + file), link(project, name));
  }

  // Each test gets a fixture of its own, so files made in one are not seen in another.
  testing::FolderBuilder tree;
};

TEST_F(SequenceMembers, UdimTilesMatchCaseAndExactlyFourNumberCharacters) {
  // Left out in turn are three digits, five digits, another case in the base, a leading dot,
  // another case in the extension, and a letter among the digits. The last name has four number
  // characters but eight bytes for them, so the count must go by characters.
  for (const char* name : {"tex_1001.png", "tex_1002.png", "tex_101.png", "tex_10010.png", "TEX_1001.png",
                           ".tex_1001.png", "tex_1001.PNG", "tex_10a1.png", "tex_\u0661\u0660\u0660\u0661.png"}) {
    tree.file(std::string("Shots/") + name);
  }
  EXPECT_EQ(members("Edit.aep", "tex_<UDIM>.png", "tex_1001.png"),
            (NameList{"tex_1001.png", "tex_1002.png", "tex_\u0661\u0660\u0660\u0661.png"}));
  // The token may be in lower case, and the path handed in may be the pattern itself. No such file
  // exists, so the tiles come from listing its folder.
  EXPECT_EQ(members("Edit.aep", "tex_<udim>.png", "tex_<udim>.png"),
            (NameList{"tex_1001.png", "tex_1002.png", "tex_\u0661\u0660\u0660\u0661.png"}));
}

TEST_F(SequenceMembers, UdimFolderThatIsNotThereGivesNothing) {
  // A folder that can't be listed means no members, not an exception.
  EXPECT_EQ(members("Edit.aep", "tex_<UDIM>.png", "Gone/tex_1001.png"), NameList{});
}

TEST_F(SequenceMembers, NumberedFamilyByProjectKind) {
  for (const char* name : {"shot_0001.exr", "shot_1.exr", "shot_00002.EXR", "shot_0003.png", "shot_a.exr",
                           ".shot_0004.exr", "other_0001.exr", "shot_.exr"}) {
    tree.file(std::string("Shots/") + name);
  }
  // The number's length and the extension's case may differ within a family. "shot_00002" comes
  // before "shot_0001" because their fourth digits are 0 and 1.
  const NameList family{"shot_00002.EXR", "shot_0001.exr", "shot_1.exr"};  // plain string order
  EXPECT_EQ(members("Edit.prproj", "shot_0001.exr", "shot_0001.exr"), family);
  EXPECT_EQ(members("Scene.C4D", "shot_0001.exr", "shot_0001.exr"), family);
  // These project kinds get an empty list for the same file, not a list with just that file.
  EXPECT_EQ(members("Comp.aep", "shot_0001.exr", "shot_0001.exr"), NameList{});
  EXPECT_EQ(members("Art.psd", "shot_0001.exr", "shot_0001.exr"), NameList{});
  // The family follows the file handed in, not the link's name: the key is "shot_#.png", which no
  // .exr file shares.
  EXPECT_EQ(members("Edit.prproj", "logo.png", "shot_0003.png"), NameList{"shot_0003.png"});  // alone in its family
}

TEST_F(SequenceMembers, R3dSpansForAnyProjectKind) {
  for (const char* name : {"A001_001.R3D", "A001_002.R3D", "A001_003.r3d", "A001.RMD"})
    tree.file(std::string("Shots/") + name);
  const NameList clip{"A001_001.R3D", "A001_002.R3D", "A001_003.r3d"};
  // Unlike the stills above, the parts of an R3D clip stay together for .aep and .ai projects too.
  EXPECT_EQ(members("Comp.aep", "A001_002.R3D", "A001_002.R3D"), clip);
  EXPECT_EQ(members("Art.ai", "A001_002.R3D", "A001_002.R3D"), clip);
}

TEST_F(SequenceMembers, SingleStillTravelsAlone) {
  for (const char* name : {"shot_0001.exr", "shot_0002.exr"}) tree.file(std::string("Shots/") + name);
  Scan::Found still = link("Edit.prproj", "shot_0001.exr");
  // The flag on the link wins over the project's kind. The same link with the flag off brings the
  // whole family, so nothing else causes the empty list.
  still.link.single = true;
  EXPECT_EQ(sequenceMembers(tree / "Shots/shot_0001.exr", still), NameList{});
  still.link.single = false;
  EXPECT_EQ(sequenceMembers(tree / "Shots/shot_0001.exr", still), (NameList{"shot_0001.exr", "shot_0002.exr"}));
}

}  // namespace
}  // namespace vantrel
