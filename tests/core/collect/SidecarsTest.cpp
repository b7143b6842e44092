#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/collect/CollectPlanner.h"
#include "core/collect/Sidecars.h"
#include "core/files/OnlineCache.h"
#include "core/online/Online.h"
#include "core/platform/Dataless.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using PathGroups = std::vector<std::vector<std::string>>;

TEST(Statements, TextureOptionsAreSkipped) {
  struct Case {
    const char* line;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"map_Kd -s 1 1 1 -o 0 0 0 tex/wood.png", "tex/wood.png"},
      {"MAP_KD tex/a.png", "tex/a.png"},
      {"  map_Bump -bm 0.5 -clamp on bump.png  ", "bump.png"},
      {"bump -imfchan l b.png", "b.png"},
      {"refl -type sphere r.png", "r.png"},
      {"refl -type cube_top t.png", "t.png"},
      {"disp -mm 0 1 -blendu off d.png", "d.png"},
      {"decal -s -1.5 2 d2.png", "d2.png"},
      {"norm n.png", "n.png"},
      {"map_Kd -o 0 0 0 0001.png", "0001.png"},  // a name that begins like a number
      {"map_Kd -imfchan m marble.png", "marble.png"},
      {"map_Kd -s 1 1 1 123", "123"},               // the last word is the value, not an option's
      {"map_Kd -s 1 1 1 123 ", ""},                 // ...unless white space follows it
      {"map_Kd -clamp tex.png", "-clamp tex.png"},  // an option needs a value
      {"map_Kd my file.png", "my file.png"},
      {"map_Kd\ttab.png", "tab.png"},
      {"map_Kd\u00a0\u3000wide.png\u2003", "wide.png"},
      {"map_Kd \xff.png", "\uFFFD.png"},
      {"map_Kd", std::nullopt},
      {"map_ x.png", std::nullopt},
      {"map_Kd, x.png", std::nullopt},
      {"bumpy x.png", std::nullopt},
      {"Kd 1 1 1", std::nullopt},
      {"# map_Kd x.png", std::nullopt},
      {"mtllib x.mtl", std::nullopt},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string file = dir.write("a.mtl", c.line);
    const auto values = statements(file, Keywords::texture);
    EXPECT_EQ(values, c.value ? std::vector<std::string>{*c.value} : std::vector<std::string>{}) << c.line;
  }
  EXPECT_EQ(statements(dir.write("a.obj", "MtlLib a.mtl b.mtl\nmap_Kd x.png"), Keywords::library),
            std::vector<std::string>{"a.mtl b.mtl"});
}

TEST(Statements, EveryLineSeparator) {
  const std::string breaks[] = {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\n\n\r\n"};
  testing::TempDir dir;
  for (const auto& separator : breaks) {
    const std::string file = dir.write("a.mtl", "map_Kd a.png" + separator + "bump b.png" + separator);
    EXPECT_EQ(statements(file, Keywords::texture), (std::vector<std::string>{"a.png", "b.png"}));
  }
  EXPECT_TRUE(statements(dir / "missing.mtl", Keywords::texture).empty());
  EXPECT_TRUE(statements(dir.folder("folder.mtl"), Keywords::texture).empty());
}

TEST(Statements, HugeLinesEndWithoutCrashing) {
  constexpr std::size_t kNearly = kHeadBytes - 100;
  std::string values = "map_Kd -s";
  while (values.size() < kNearly) values += " 1";
  std::string options = "map_Kd";
  while (options.size() < kNearly) options += " -o 1";
  std::string many;
  while (many.size() < kNearly) many += "map_Kd a.png\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"one option with four MiB of values", values + " wood.png", {"wood.png"}},
      {"four MiB of options", options + " x.png", {"x.png"}},
      {"four MiB of spaces", "map_Kd" + std::string(kNearly, ' ') + "x.png", {"x.png"}},
      {"four MiB of line breaks", std::string(kNearly, '\r') + "map_Kd a.png", {"a.png"}},
      {"a line past the head",
       "map_Kd " + std::string(kHeadBytes, 'a') + "\nmap_Kd beyond.png",
       {std::string(kHeadBytes - 7, 'a')}},
      {"many statements", many, std::vector<std::string>(many.size() / 13, "a.png")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(statements(dir.write("big.mtl", c.text), Keywords::texture), c.values) << c.name;
  }
}

TEST(RelativeComponents, FoldsDots) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"../maps/rock.exr", {"..", "maps", "rock.exr"}},
      {"a/./b/../c.png", {"a", "c.png"}},
      {"mats\\tex\\wood.png", {"mats", "tex", "wood.png"}},
      {"../../x.png", {"..", "..", "x.png"}},
      {"a/../../x.png", {"..", "x.png"}},
      {"//a//b.png/", {"a", "b.png"}},
      {"./", {}},
      {"a/..", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeComponents(c.path), c.components) << c.path;
}

TEST(VisibleName, LeadingDotsGo) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{".hidden", "hidden"},       {"...", "Files"},
                        {"car.obj", "car.obj"},      {"/Shoot/.cache", "cache"},
                        {"/Shoot/..x.png", "x.png"}, {"/Shoot/Cards/", "Cards"}};
  for (const auto& c : cases) EXPECT_EQ(visibleName(c.path), c.name) << c.path;
}

// A model in "Shoot/Models" with its files around it.
class Sidecar : public ::testing::Test {
 protected:
  std::string model(const std::string& name, const std::string& text) {
    return tree.file("Shoot/Models/" + name, text);
  }
  std::string in(const std::string& relative) { return tree / ("Shoot/Models/" + relative); }

  testing::FolderBuilder tree;
};

TEST_F(Sidecar, MtllibNamesWithSpaces) {
  const std::string folder = tree.folder("Shoot/Models");
  EXPECT_EQ(mtlNames("scene.mtl extra.mtl", folder), (std::vector<std::string>{"scene.mtl", "extra.mtl"}));
  EXPECT_EQ(mtlNames("  scene.mtl   extra.mtl ", folder), (std::vector<std::string>{"scene.mtl", "extra.mtl"}));
  tree.file("Shoot/Models/scene.mtl extra.mtl");
  EXPECT_EQ(mtlNames("scene.mtl extra.mtl", folder), std::vector<std::string>{"scene.mtl extra.mtl"});
}

TEST_F(Sidecar, ObjLibrariesAndTheirTextures) {
  const std::string obj = model("car.obj", "# car\nmtllib mats/scene.mtl extra.mtl\nv 0 0 0\nmtllib mats/scene.mtl\n");
  tree.file("Shoot/Models/mats/scene.mtl",
            "newmtl paint\n"
            "map_Kd -s 1 1 1 -o 0 0 0 tex/wood.png\n"
            "map_Ka C:\\textures\\wood.png\n"
            "bump /abs/bump.png\n"
            "MAP_KD tex/metal.png\n"
            "map_Ks https://example.com/a.png\n");
  tree.file("Shoot/Models/extra.mtl", "map_Kd chrome.png\r\n");
  for (const char* texture : {"mats/tex/wood.png", "mats/tex/metal.png", "chrome.png"}) {
    tree.file(std::string("Shoot/Models/") + texture);
  }
  const Sidecars found = sidecars(obj);
  EXPECT_EQ(found.paths, (PathGroups{{"chrome.png"},
                                     {"extra.mtl"},
                                     {"mats", "scene.mtl"},
                                     {"mats", "tex", "metal.png"},
                                     {"mats", "tex", "wood.png"}}));
  EXPECT_TRUE(found.refused.empty());
}

TEST_F(Sidecar, BackslashLibraryIsReadFromItsFolder) {
  const std::string obj = model("car.obj", "mtllib mats\\scene.mtl\n");
  tree.file("Shoot/Models/mats/scene.mtl", "map_Kd tex\\wood.png\n");
  tree.file("Shoot/Models/mats/tex/wood.png");
  // Ordered by the text as written: "mats/tex/wood.png" before "mats\\scene.mtl".
  EXPECT_EQ(sidecars(obj).paths, (PathGroups{{"mats", "tex", "wood.png"}, {"mats", "scene.mtl"}}));
}

TEST_F(Sidecar, OtherKindsHaveNone) {
  EXPECT_TRUE(sidecars(model("car.fbx", "mtllib scene.mtl\n")).paths.empty());
  EXPECT_TRUE(sidecars(in("gone.obj")).paths.empty());
}

TEST_F(Sidecar, GltfBuffersAndImages) {
  const std::string gltf = model("car.gltf", R"({
    "asset": {"version": "2.0"},
    "buffers": [{"uri": "data:application/octet-stream;base64,AAAA", "byteLength": 3}, {"uri": "mesh.bin"}],
    "images": [{"uri": "tex%20one.png"}, {"uri": "100%.png"}, {"name": "no uri"}, {"uri": 7},
               {"uri": "https://example.com/a.png"}, {"uri": "/abs/b.png"}, {"uri": "sub/./c%2Epng"}],
    "meshes": [{"uri": "not a sidecar.png"}]
  })");
  EXPECT_EQ(sidecars(gltf).paths, (PathGroups{{"100%.png"}, {"mesh.bin"}, {"sub", "c.png"}, {"tex one.png"}}));
}

TEST_F(Sidecar, GltfThatIsNoObjectOrIsDamaged) {
  struct Case {
    const char* name;
    std::string text;
    PathGroups paths;
  };
  const Case cases[] = {
      {"top-level array", R"([{"images": [{"uri": "a.png"}]}])", {}},
      {"cut short", R"({"images": [{"uri": "a.png"}])", {}},
      {"images not all objects",
       R"({"images": [{"uri": "a.png"}, "b.png"], "buffers": [{"uri": "m.bin"}]})",
       {{"m.bin"}}},
      {"images nested in arrays", R"({"images": [[{"uri": "a.png"}]]})", {}},
      {"images as an object", R"({"images": {"uri": "a.png"}})", {}},
      {"a later key stands", R"({"images": [{"uri": "a.png"}], "images": [{"uri": "b.png"}]})", {{"b.png"}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sidecars(model("car.gltf", c.text)).paths, c.paths) << c.name;
}

TEST_F(Sidecar, LargeGltfsEndWithoutCrashing) {
  std::string deep = R"({"images": )";
  while (deep.size() < kHeadBytes) deep += R"([{"a": )";
  std::string many = R"({"images": [)";
  for (int i = 0; many.size() < kHeadBytes; ++i) many += R"({"uri": "t)" + std::to_string(i) + R"(.png"},)";
  many += R"({"uri": "last.png"}]})";
  EXPECT_TRUE(sidecars(model("deep.gltf", deep)).paths.empty());
  EXPECT_GT(sidecars(model("many.gltf", many)).paths.size(), 100'000U);

  // Past the bound a glTF is not read at all.
  const std::string big = model("big.gltf", R"({"images": [{"uri": "a.png"}]})");
  EXPECT_EQ(sidecars(big).paths, PathGroups{{"a.png"}});
  ASSERT_EQ(::truncate(big.c_str(), kGltfLimit + 1), 0);
  EXPECT_TRUE(sidecars(big).paths.empty());
}

TEST_F(Sidecar, OnlineOnlyModelIsReadFromItsDownloadedCopy) {
  testing::ScopedCacheRoot cache(tree / "Cache");
  const std::string gltf = model("car.gltf", R"({"images": [{"uri": "placeholder.png"}]})");
  ASSERT_TRUE(Dataless::mark(gltf));
  EXPECT_TRUE(sidecars(gltf).paths.empty());
  const auto copy = Online::cacheLocation(gltf);
  ASSERT_TRUE(copy);
  tree.file(copy->substr(tree.path().size() + 1), R"({"images": [{"uri": "real.png"}]})");
  EXPECT_EQ(sidecars(gltf).paths, PathGroups{{"real.png"}});
  Dataless::clearMarks();
}

// Files a crafted model may name that must not travel into a folder handed to others.
TEST_F(Sidecar, OnlyFilesOfTheModelsOwnTreeAndKindTravel) {
  const std::string outside = "It's outside the folder of car.obj, so it isn't in the copy";
  const std::string hidden = "It's a hidden file, so it isn't in the copy";
  tree.file("Shoot/secret.png");
  tree.file("home/.ssh/id_rsa", "key");
  tree.file("home/.ssh/id_rsa.png", "key");
  tree.file("Shoot/Models/inner/real.png");
  tree.file("Shoot/Models/id_rsa", "key");
  tree.file("Shoot/Models/tex/.hidden.png");
  tree.folder("Shoot/Models/folder.png");
  testing::makeFifo(in("fifo.png"));
  tree.symlink("Shoot/Models/escape.png", tree / "Shoot/secret.png");
  tree.symlink("Shoot/Models/inside.png", "inner/real.png");
  tree.symlink("Shoot/Models/keys", tree / "home/.ssh");

  struct Case {
    const char* texture;
    std::optional<std::string> refused;  // the reason, or taken along
    std::string at;                      // where the reason is kept
  };
  const Case cases[] = {
      {"../secret.png", outside, tree / "Shoot/secret.png"},
      {"tex/../../secret.png", outside, tree / "Shoot/secret.png"},
      {"../../home/.ssh/id_rsa", outside, tree / "home/.ssh/id_rsa"},
      {".ssh/id_rsa.png", hidden, in(".ssh/id_rsa.png")},
      {"tex/.hidden.png", hidden, in("tex/.hidden.png")},
      {"id_rsa", "It isn't an image, so it isn't in the copy", in("id_rsa")},
      {"keys/id_rsa.png", outside, in("keys/id_rsa.png")},
      {"escape.png", outside, in("escape.png")},
      {"folder.png", "It isn't a file, so it isn't in the copy", in("folder.png")},
      {"fifo.png", "It isn't a file, so it isn't in the copy", in("fifo.png")},
      {"inside.png", std::nullopt, {}},
      {"missing.png", std::nullopt, {}},  // the planner says it's missing
      {"inner/./real.PNG", std::nullopt, {}},
  };
  const std::string obj = model("car.obj", "mtllib scene.mtl\n");
  for (const auto& c : cases) {
    tree.file("Shoot/Models/scene.mtl", std::string("map_Kd ") + c.texture + "\n");
    const Sidecars found = sidecars(obj);
    if (c.refused) {
      EXPECT_EQ(found.paths, PathGroups{{"scene.mtl"}}) << c.texture;
      EXPECT_EQ(found.refused, (Messages{{c.at, *c.refused}})) << c.texture;
    } else {
      EXPECT_EQ(found.paths, (PathGroups{relativeComponents(c.texture), {"scene.mtl"}})) << c.texture;
      EXPECT_TRUE(found.refused.empty()) << c.texture;
    }
  }
}

TEST_F(Sidecar, RefusedLibraryIsNotRead) {
  tree.file("Shoot/Models/good.png");
  tree.file("Shoot/Models/notes.txt", "map_Kd good.png\n");
  tree.file("Shoot/lib.mtl", "map_Kd Models/good.png\n");
  tree.symlink("Shoot/Models/link.mtl", tree / "Shoot/lib.mtl");
  struct Case {
    const char* library;
    std::string at;
    std::string why;
  };
  const Case cases[] = {
      {"notes.txt", in("notes.txt"), "It isn't a material library, so it isn't in the copy"},
      {"../lib.mtl", tree / "Shoot/lib.mtl", "It's outside the folder of car.obj, so it isn't in the copy"},
      {"link.mtl", in("link.mtl"), "It's outside the folder of car.obj, so it isn't in the copy"},
  };
  for (const auto& c : cases) {
    const Sidecars found = sidecars(model("car.obj", std::string("mtllib ") + c.library + "\n"));
    EXPECT_TRUE(found.paths.empty()) << c.library;
    EXPECT_EQ(found.refused, (Messages{{c.at, c.why}})) << c.library;
  }
}

TEST_F(Sidecar, GltfBuffersMustBeBinAndImagesImages) {
  tree.file("Shoot/Models/mesh.bin");
  tree.file("Shoot/Models/notes.txt");
  const std::string gltf = model("car.gltf", R"({"buffers": [{"uri": "mesh.bin"}, {"uri": "notes.txt"}],
                                                  "images": [{"uri": "mesh.bin"}, {"uri": "../up.png"},
                                                             {"uri": "notes.txt%00.png"}, {"uri": "notes.txt\u0000.png"},
                                                             {"uri": "a%2F..%2F..%2Fup.png"}]})");
  const Sidecars found = sidecars(gltf);
  EXPECT_EQ(found.paths, PathGroups{{"mesh.bin"}});  // named as an image, but as a buffer too
  EXPECT_EQ(found.refused,
            (Messages{{in("notes.txt"), "It isn't a buffer file, so it isn't in the copy"},
                      {tree / "Shoot/up.png", "It's outside the folder of car.gltf, so it isn't in the copy"}}));
}

TEST_F(Sidecar, PlanToldWhatWasRefused) {
  const std::string obj = model("car.obj", "mtllib scene.mtl\n");
  tree.file("Shoot/Models/scene.mtl", "map_Kd ../secret.png\nmap_Kd wood.png\n");
  CollectPlanner plan(tree / "Shoot", tree / "Out", {});
  EXPECT_EQ(plan.sidecarsOf(obj), (PathGroups{{"scene.mtl"}, {"wood.png"}}));
  EXPECT_EQ(plan.left,
            (Messages{{tree / "Shoot/secret.png", "It's outside the folder of car.obj, so it isn't in the copy"}}));
}

TEST(UsesMedia, AnsweredOncePerVersionOfTheFile) {
  testing::StandInFormats formats({"psd"});
  testing::FolderBuilder tree;
  const std::string art = tree.project("Art.psd", {testing::media("/Shoot/a.png")});
  const std::string plain = tree.project("Plain.psd", {Link("/Shoot/out.png", Link::Use::output, Link::Entry::file)});
  const std::string damaged = tree.file("Damaged.psd", "not a project");

  const auto before = testing::StandInFormats::reads();
  EXPECT_TRUE(usesMedia(art));
  EXPECT_TRUE(usesMedia(art));
  EXPECT_EQ(testing::StandInFormats::reads(), before + 1);
  EXPECT_FALSE(usesMedia(plain));
  EXPECT_FALSE(usesMedia(damaged));
  EXPECT_FALSE(usesMedia(tree / "Missing.psd"));

  const auto read = testing::StandInFormats::reads();
  tree.project("Art.psd", {});  // saved again, shorter: a new version
  EXPECT_FALSE(usesMedia(art));
  EXPECT_EQ(testing::StandInFormats::reads(), read + 1);
}

}  // namespace
}  // namespace vantrel
