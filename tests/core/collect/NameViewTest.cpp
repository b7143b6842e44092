#include <gtest/gtest.h>

#include <string>

#include "core/collect/NameView.h"
#include "core/files/Paths.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// The views stand in for PathParts and nameKey on the planner's busiest paths: they must
// give the same answers, edge cases included.
TEST(NameView, NameAndFolderAreThoseOfPathParts) {
  for (const std::string path :
       {"/Volumes/Footage/Reel 07/clip 0712.mov", "/clip.mov", "/", "", "clip.mov", "Reel/clip.mov",
        "/Volumes/Footage/Reel 07/", "/Volumes//x", "//", "/a/b//", "relative/"}) {
    const PathParts parts = PathParts::of(path);
    EXPECT_EQ(nameView(path), parts.name) << path;
    EXPECT_EQ(folderView(path), parts.folder) << path;
  }
}

TEST(NameView, KeyStartsWithAnswersAsTheNameKeyDoes) {
  struct Case {
    std::string path;
    std::string folder;
  };
  const std::string composed =
      "/Job/M\xC3\xA9"
      "dia/clip.mov";  // Média, é precomposed
  const std::string decomposed =
      "/Job/Me\xCC\x81"
      "dia/clip.mov";  // e + combining acute
  for (const Case& one : {Case{"/Job/Out/(Footage)/Reel 07/clip.mov", "/job/out/(footage)"},
                          Case{"/JOB/OUT/(FOOTAGE)/clip.mov", "/Job/Out/(Footage)"},
                          Case{"/Job/Out/(Footage) 2/clip.mov", "/Job/Out/(Footage)"},
                          Case{"/Job/Out", "/Job/Out/(Footage)"}, Case{"/Job/Out/", "/Job/Out"},
                          Case{composed,
                               "/Job/Me\xCC\x81"
                               "dia"},
                          Case{decomposed,
                               "/job/m\xC3\xA9"
                               "dia"},
                          Case{decomposed, "/job/media"}}) {
    const std::string key = insideKeyOf(one.folder);
    EXPECT_EQ(keyStartsWith(one.path, key), nameKey(one.path).starts_with(key)) << one.path << " in " << one.folder;
  }
}

}  // namespace
}  // namespace vantrel
