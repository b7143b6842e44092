#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Bytes.h"

// Writes small After Effects projects (RIFX chunk trees with big-endian sizes) from a
// description, and reads any such file back into the same description, so a test can
// check that every size of a written file re-walks to the tree it expects.
namespace vantrel::testing::aep {

struct Chunk {
  enum class Kind { leaf, list, raw };
  Kind kind = Kind::leaf;
  std::string id;               // four characters; "LIST" for a list
  std::string type;             // a list's type
  Bytes payload;                // a leaf's payload, or the bytes of a raw piece
  std::vector<Chunk> children;  // a list's chunks
  // A size to write instead of the one the contents give (to break a file on purpose).
  std::optional<std::uint32_t> declared;
  // The byte after an odd size; nothing leaves it out (only sound at the end of a run).
  std::optional<std::uint8_t> pad = 0;

  friend bool operator==(const Chunk& a, const Chunk& b) = default;
};

void PrintTo(const Chunk& chunk, std::ostream* out);

Chunk leaf(std::string id, std::string_view payload);
Chunk leaf(std::string id, Bytes payload);
Chunk list(std::string type, std::vector<Chunk> children);
// Bytes written as they are, without a header: the short remainder of a run.
Chunk raw(Bytes bytes);
// An alias chunk holding `json`, ended by a byte 0 unless `terminated` is false.
Chunk alias(std::string_view json, bool terminated = true);

// The fields of an alias record, written in After Effects' own key order.
struct Record {
  std::optional<std::string> fullpath = std::nullopt;
  bool folder = false;
  std::optional<int> base = std::nullopt;    // "ascendcount_base"
  std::optional<int> target = std::nullopt;  // "ascendcount_target"
  std::string serverName = {};
  std::string serverVolume = {};
};
std::string recordJson(const Record& record);

// A footage item as the project panel keeps it: LIST Item > LIST Pin  > LIST Als2 > alas.
Chunk footage(std::string_view aliasJson);
// A render queue item, whose output alias lies three lists below "LRdr".
Chunk renderOutput(std::string_view aliasJson);

struct File {
  std::string form = "Egg!";
  std::vector<Chunk> top = {};
  Bytes trailing = {};                                   // after the container
  std::optional<std::uint32_t> declared = std::nullopt;  // a container size to write instead
  friend bool operator==(const File& a, const File& b) = default;
};

void PrintTo(const File& file, std::ostream* out);

Bytes write(const File& file);
// Reads a file back: a chunk that runs past its run or a container size past the end
// throws std::runtime_error. A run's remainder of fewer than 8 bytes comes back as a raw
// piece; lists of type "btdk" and "LIST" chunks too short for a type come back as leaves.
File read(ByteView bytes);

}  // namespace vantrel::testing::aep
