#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/Bytes.h"
#include "tests/support/ProjectSamples.h"

// The property every relinking writer must have: for any input that its reader reads, a
// relink with a map over the reported paths (each to a new, distinct path) either fails
// with a message or gives a copy whose links are exactly the new paths. Used by the core
// tests over mutated samples and by the relink fuzzer.
namespace vantrel::testing {

struct Writer {
  ProjectKind kind;
  std::vector<Link> (*links)(ByteView bytes);
  Bytes (*relinked)(ByteView bytes, const std::string& home, const PathMap& map);
  // After Effects never relinks render outputs; the others relink every link.
  bool relinksOutputs;
  // Cinema 4D writes a path inside the copy's folder relative to it, and reads it back
  // that way.
  bool readsRelativePaths;
  // Where the copy will be: "/Users/ann/Job/copy." and the kind's extension.
  std::string home;
};

const Writer& writer(ProjectKind kind);

// Where the new paths of a run may lie: on a Mac (the home folder, another folder of the
// same user, a mounted volume), or also on Linux homes and drives.
enum class Destinations { mac, anywhere };

// The new path for the `index`-th distinct old path: a distinct name that keeps the old
// path's extension, in a folder that `seed` chooses.
std::string newPath(const std::string& old, std::size_t index, std::uint32_t seed, Destinations where);

// Checks the property for one input. Nothing when it holds (also when the reader refuses
// the input, or the writer refuses it with a ReadError, the JSON reader's error or the
// compression step's error); otherwise what went wrong. A crash is left to the caller's
// sanitizers.
std::optional<std::string> relinkFault(const Writer& writer, ByteView bytes, std::uint32_t seed,
                                       Destinations where = Destinations::mac);

// One to three random edits of `bytes`: a bit flipped, a byte set to a telling value, the
// end cut off, bytes inserted or erased, a piece copied or repeated elsewhere, a 32-bit
// big- or little-endian number near a length nudged.
Bytes mutated(const Bytes& bytes, std::mt19937& random);

}  // namespace vantrel::testing
