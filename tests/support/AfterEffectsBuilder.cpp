/*
 * Turns a tree of chunks into the bytes of a project and parses such bytes back into a tree. The
 * builder functions nest into the top of a File; write() puts the container header around them and
 * lets writeChunk recurse, filling in each size after the contents it counts. read() checks that
 * header and hands the inside to readRun, which recurses into lists. Both directions share the
 * same structs, so a test can compare a tree with its round trip by ==.
 */
#include "tests/support/AfterEffectsBuilder.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"

namespace vantrel::testing::aep {
namespace {

using bytes::append;

// The first byte is the highest: 00 00 01 02 gives 258. Nothing is checked here, so the caller
// must know that four bytes follow `at`.
std::uint32_t readSize(ByteView bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void writeChunk(const Chunk& chunk, Bytes& out) {
  if (chunk.kind == Chunk::Kind::raw) {
    out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
    return;
  }
  append(out, chunk.id);
  const std::size_t sizeAt = out.size();
  // Holds the place of the size, which is known only after the contents, nested lists included,
  // have been written.
  appendBE(out, 0, 4);
  if (chunk.kind == Chunk::Kind::list) {
    append(out, chunk.type);
    for (const auto& child : chunk.children) writeChunk(child, out);
  } else {
    out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
  }
  // Counts a list's type and its children with their pad bytes, but not this chunk's header or own
  // pad. A leaf of "abc" gets size 3 and takes 12 bytes: 8 of header, 3 of payload, 1 of pad.
  const std::size_t size = out.size() - sizeAt - 4;
  putBE(out, sizeAt, chunk.declared.value_or(static_cast<std::uint32_t>(size)), 4);
  // Padding follows the real size, so a declared size changes the number in the header and nothing
  // else.
  if (size % 2 == 1 && chunk.pad) out.push_back(*chunk.pad);
}

std::vector<Chunk> readRun(ByteView run) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  // `at` stays within the run, so the subtraction can't wrap, here or in the size check below.
  while (run.size() - at >= 8) {
    Chunk chunk;
    chunk.id.assign(reinterpret_cast<const char*>(run.data() + at), 4);
    const std::uint32_t size = readSize(run, at + 4);
    if (size > run.size() - at - 8) throw std::runtime_error("chunk " + chunk.id + " runs past its run");
    const ByteView payload = run.subspan(at + 8, size);
    at += 8 + size;
    chunk.pad = std::nullopt;
    // An odd chunk that ends the run has no byte left for a pad and keeps nullopt, which writes
    // back as no byte.
    if (size % 2 == 1 && at < run.size()) chunk.pad = run[at++];
    // An even size has no pad byte at all; 0 is the value a built chunk starts with, so the two
    // compare equal.
    if (size % 2 == 0) chunk.pad = 0;
    const std::string type = size >= 4 ? std::string(reinterpret_cast<const char*>(payload.data()), 4) : "";
    // A list kept as a leaf holds its type as the first four bytes of its payload, so writing it
    // gives the same bytes again.
    if (chunk.id == "LIST" && size >= 4 && type != "btdk") {
      chunk.kind = Chunk::Kind::list;
      chunk.type = type;
      chunk.children = readRun(payload.subspan(4));
    } else {
      chunk.payload.assign(payload.begin(), payload.end());
    }
    chunks.push_back(std::move(chunk));
  }
  if (at < run.size()) chunks.push_back(raw(Bytes(run.begin() + static_cast<std::ptrdiff_t>(at), run.end())));
  return chunks;
}

void print(const Chunk& chunk, std::ostream& out, int depth) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
  if (chunk.declared) out << "(declared " << *chunk.declared << ") ";
  // An empty pad also differs from 0, so a left-out byte is printed as "none".
  if (chunk.pad != 0) out << "(pad " << (chunk.pad ? std::to_string(*chunk.pad) : "none") << ") ";
  switch (chunk.kind) {
    case Chunk::Kind::raw:
      out << "raw " << chunk.payload.size() << " bytes\n";
      return;
    case Chunk::Kind::leaf:
      out << chunk.id << " " << chunk.payload.size() << " bytes: "
          << std::string(chunk.payload.begin(),
                         chunk.payload.begin() +
                             std::min<std::ptrdiff_t>(60, static_cast<std::ptrdiff_t>(chunk.payload.size())))
          << "\n";
      return;
    case Chunk::Kind::list:
      out << "LIST " << chunk.type << "\n";
      for (const auto& child : chunk.children) print(child, out, depth + 1);
      return;
  }
}

}  // namespace

// GoogleTest finds this overload through the namespace and prints the tree when a comparison
// fails.
void PrintTo(const Chunk& chunk, std::ostream* out) { print(chunk, *out, 0); }

void PrintTo(const File& file, std::ostream* out) {
  *out << "\nRIFX " << file.form;
  if (file.declared) *out << " (declared " << *file.declared << ")";
  *out << "\n";
  for (const auto& chunk : file.top) print(chunk, *out, 1);
  *out << "trailing " << file.trailing.size() << " bytes\n";
}

Chunk leaf(std::string id, std::string_view payload) {
  return leaf(std::move(id), Bytes(payload.begin(), payload.end()));
}

Chunk leaf(std::string id, Bytes payload) {
  Chunk chunk;
  chunk.id = std::move(id);
  chunk.payload = std::move(payload);
  return chunk;
}

Chunk list(std::string type, std::vector<Chunk> children) {
  Chunk chunk;
  chunk.kind = Chunk::Kind::list;
  chunk.id = "LIST";
  chunk.type = std::move(type);
  chunk.children = std::move(children);
  return chunk;
}

Chunk raw(Bytes bytes) {
  Chunk chunk;
  chunk.kind = Chunk::Kind::raw;
  chunk.payload = std::move(bytes);
  return chunk;
}

Chunk alias(std::string_view json, bool terminated) {
  Chunk chunk = leaf("alas", json);
  if (terminated) chunk.payload.push_back(0);
  return chunk;
}

std::string recordJson(const Record& record) {
  // The ordered kind keeps keys as inserted; plain nlohmann::json would sort them. An unset
  // optional leaves its key out instead of writing null.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (record.fullpath) json["fullpath"] = *record.fullpath;
  json["target_is_folder"] = record.folder;
  if (record.base) json["ascendcount_base"] = *record.base;
  if (record.target) json["ascendcount_target"] = *record.target;
  json["server_name"] = record.serverName;
  json["server_volume_name"] = record.serverVolume;
  json["platform"] = "mac";
  return json.dump();
}

Chunk footage(std::string_view aliasJson) {
  // The explicit lengths keep the zero bytes: a view made from the literal alone would end at the
  // first one and be empty here.
  return list("Item", {leaf("idta", std::string_view("\x00\x04\x00\x00\x00\x00\x00\x07", 8)),
                       list("Pin ", {leaf("sspc", std::string_view("\x00\x00\x07\x80\x00\x00\x04\x38", 8)),
                                     list("Als2", {alias(aliasJson)})})});
}

Chunk renderOutput(std::string_view aliasJson) {
  return list("LRdr", {leaf("LRdr", std::string_view("\x00\x01", 2)),
                       list("LItm", {list("LOm ", {list("Als2", {alias(aliasJson)})})})});
}

Bytes write(const File& file) {
  Bytes out(12);
  std::copy_n("RIFX", 4, out.begin());
  // A form shorter than four characters leaves zeros behind it, and a longer one is cut.
  std::copy_n(file.form.begin(), std::min<std::size_t>(4, file.form.size()), out.begin() + 8);
  for (const auto& chunk : file.top) writeChunk(chunk, out);
  // Set before the trailing bytes are added, so they aren't counted. With one leaf of "abc", 24
  // bytes are written so far and the size is 16.
  putBE(out, 4, file.declared.value_or(static_cast<std::uint32_t>(out.size() - 8)), 4);
  out.insert(out.end(), file.trailing.begin(), file.trailing.end());
  return out;
}

File read(ByteView bytes) {
  if (bytes.size() < 12 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "RIFX") {
    throw std::runtime_error("not RIFX");
  }
  // Added in 64 bits, so a size near the 32-bit limit can't wrap to a small end. An end below 12
  // would leave no room for the form and make the length passed to readRun wrap.
  const std::uint64_t end = std::uint64_t{readSize(bytes, 4)} + 8;
  if (end > bytes.size() || end < 12) throw std::runtime_error("container size does not fit the file");
  File file;
  file.form.assign(reinterpret_cast<const char*>(bytes.data() + 8), 4);
  file.top = readRun(bytes.subspan(12, static_cast<std::size_t>(end) - 12));
  file.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
  return file;
}

}  // namespace vantrel::testing::aep
