#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/check/Scan.h"

namespace vantrel {

// The files a 3D model needs beside it: the material libraries an OBJ names and the
// textures those name, the buffers and images a glTF names.
//
// A model is outside input, and a collect makes a folder to hand to someone else: a
// sidecar is taken along only when it lies inside the model's own folder tree (no ".."
// above the model's folder, also after resolving symbolic links), has no hidden
// component, is a regular file when it exists, and has an extension of its kind (".mtl"
// for a library, an image's for a texture or a glTF image, ".bin" for a buffer). A
// library that fails this is not read either. Absolute paths, URLs and drive paths are
// not sidecars at all. No state; thread-safe.
struct Sidecars {
  // Relative to the model's folder as clean components (textures, wood.png); never
  // empty; each written path once, in plain string order of the text as written.
  std::vector<std::vector<std::string>> paths{};
  // What the model names but may not take along: the path (the model's folder with the
  // components followed) to the reason, a finished sentence for the collect's plan.
  Messages refused{};
};

// OBJ and MTL files are read up to here; statements further on are not seen.
inline constexpr std::size_t kHeadBytes = 4 * 1024 * 1024;
// A larger glTF is not read; its sidecars are not looked for.
inline constexpr std::int64_t kGltfLimit = 64 * 1024 * 1024;

// The sidecars of the model at `model` by its extension (CollectPlanner::mayHaveSidecars;
// any other kind has none). Never fails: what cannot be read contributes nothing.
Sidecars sidecars(const std::string& model);

// The file's first kHeadBytes as UTF-8 text, each invalid byte replaced by U+FFFD; read
// from readablePath. Empty when that is online only, is no regular file or cannot be read.
std::string headText(const std::string& path);

enum class Keywords {
  library,  // "mtllib" in an OBJ
  texture,  // "map_…", "bump", "disp", "decal", "refl", "norm" in an MTL
};

// The values of the file's statements of those keywords (any case) in file order: the
// rest of a line after the keyword and the options a texture statement may carry
// ("-s 1 1 1", "-clamp on", "-imfchan l", "-type sphere" …), trimmed. Lines end at LF,
// VT, FF, CR, CR LF, NEL, LS and PS.
std::vector<std::string> statements(const std::string& path, Keywords keywords);

// The library names of one "mtllib" value: the whole value when a file of that name lies
// in `modelFolder`, else its pieces between spaces.
std::vector<std::string> mtlNames(const std::string& value, const std::string& modelFolder);

// A relative path ("\" or "/" between parts) as clean components: "." dropped, ".."
// taking off the part before it, so ".." only leads ("a/./b/../c.png" → a, c.png).
std::vector<std::string> relativeComponents(std::string_view path);

// Whether the project file at `path` links media of its own (a read failure counts as
// no links). Answered once per version of the file (size and modification second) and
// kept in the process's memo of file facts.
bool usesMedia(const std::string& path);

// The last component of `path` without its leading dots; "Files" when nothing is left.
std::string visibleName(std::string_view path);

}  // namespace vantrel
