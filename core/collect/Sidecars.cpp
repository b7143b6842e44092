#include "core/collect/Sidecars.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "core/collect/CollectPlanner.h"
#include "core/collect/NameView.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/CopyMarks.h"
#include "core/files/FileMemo.h"
#include "core/files/Link.h"
#include "core/files/OnlineCache.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Json.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// What a model names a file as, which decides the extensions it may have.
enum class Role { library, texture, buffer };

constexpr std::array<std::string_view, 34> kImageKinds = {
    "png", "jpg", "jpeg", "jpe", "jfif", "tif",  "tiff", "exr", "hdr", "pic", "tga", "bmp",
    "gif", "psd", "psb",  "dds", "ktx",  "ktx2", "webp", "jp2", "j2k", "tx",  "tex", "rat",
    "sgi", "rgb", "rgba", "bw",  "iff",  "dpx",  "cin",  "ppm", "pgm", "pnm"};

bool fitsRole(const std::string& name, Role role) {
  const std::string extension = lowerExtension(name);
  switch (role) {
    case Role::library:
      return extension == "mtl";
    case Role::buffer:
      return extension == "bin";
    case Role::texture:
      return std::ranges::find(kImageKinds, extension) != kImageKinds.end();
  }
  return false;
}

std::string_view kindWord(Role role) {
  switch (role) {
    case Role::library:
      return "a material library";
    case Role::buffer:
      return "a buffer file";
    case Role::texture:
      return "an image";
  }
  return "a file";
}

// Why the sidecar at `components` below `folder` may not travel with the model `model`;
// nothing when it may. A missing file may: the planner reports it as missing.
std::optional<std::string> refusal(const std::vector<std::string>& components, const std::set<Role>& roles,
                                   const std::string& folder, const std::string& model) {
  const std::string outside = "It's outside the folder of " + model + ", so it isn't in the copy";
  if (components.front() == "..") return outside;
  if (std::ranges::any_of(components, [](const std::string& part) { return part.starts_with('.'); })) {
    return "It's a hidden file, so it isn't in the copy";
  }
  if (std::ranges::none_of(roles, [&](Role role) { return fitsRole(components.back(), role); })) {
    return "It isn't " + std::string(kindWord(*roles.begin())) + ", so it isn't in the copy";
  }
  const std::string source = joinParts(folder, components);
  if (!Lookup::spelling(source)) return std::nullopt;
  // A symbolic link on the way may lead anywhere: only where it ends counts.
  std::string inside = canonicalPath(folder);
  if (!inside.ends_with('/')) inside += '/';
  if (!canonicalPath(source).starts_with(inside)) return outside;
  struct stat status {};
  if (!Lookup::stat(source, status) || !S_ISREG(status.st_mode)) return "It isn't a file, so it isn't in the copy";
  return std::nullopt;
}

std::string backslashesAsSlashes(std::string text) {
  std::ranges::replace(text, '\\', '/');
  return text;
}

// ---- Statements: a hand-written matcher; a regular expression over a 4 MiB line would
// overflow the stack.

// The length in bytes of the white space character at `at`: a space, a tab or another
// space separator (U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000); 0 for none.
std::size_t spaceAt(std::string_view line, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < line.size() ? static_cast<unsigned char>(line[at + i]) : 0; };
  const unsigned char c = byte(0);
  if (c == ' ' || c == '\t') return 1;
  if (c == 0xC2 && byte(1) == 0xA0) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF)) return 3;
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

std::size_t skipSpaces(std::string_view line, std::size_t at) {
  while (at < line.size()) {
    const std::size_t space = spaceAt(line, at);
    if (space == 0) break;
    at += space;
  }
  return at;
}

std::string_view tokenAt(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && spaceAt(line, end) == 0) ++end;
  return line.substr(at, end - at);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A word character; bytes of other scripts count as letters.
bool isWordByte(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool startsWithLower(std::string_view token, std::string_view prefix) {
  return token.size() >= prefix.size() && text::asciiLowerEquals(token.substr(0, prefix.size()), prefix);
}

// `prefix` (any case) followed by one or more word characters.
bool isPrefixedWord(std::string_view token, std::string_view prefix) {
  return token.size() > prefix.size() && startsWithLower(token, prefix) &&
         std::ranges::all_of(token.substr(prefix.size()), isWordByte);
}

bool isKeyword(std::string_view token, Keywords keywords) {
  if (keywords == Keywords::library) return text::asciiLowerEquals(token, "mtllib");
  if (isPrefixedWord(token, "map_")) return true;
  for (const std::string_view word : {"bump", "disp", "decal", "refl", "norm"}) {
    if (text::asciiLowerEquals(token, word)) return true;
  }
  return false;
}

// "-" and letters: "-s", "-clamp", "-imfchan".
bool isOption(std::string_view token) {
  return token.size() > 1 && token[0] == '-' && std::ranges::all_of(token.substr(1), isAsciiLetter);
}

// A number ("-0.5", "1"), on, off, a channel letter, sphere or a cube face.
bool isOptionValue(std::string_view token) {
  std::string_view number = token.starts_with('-') ? token.substr(1) : token;
  if (!number.empty() && std::ranges::all_of(number, [](char c) { return isAsciiDigit(c) || c == '.'; })) return true;
  for (const std::string_view word : {"on", "off", "sphere"}) {
    if (text::asciiLowerEquals(token, word)) return true;
  }
  if (token.size() == 1 && std::string_view("rgbmlzRGBMLZ").find(token[0]) != std::string_view::npos) return true;
  return isPrefixedWord(token, "cube_");
}

// The value of one line's statement: the keyword, white space, then options each with
// one or more values and each followed by white space, then the rest of the line.
// Options are taken greedily, as a regular expression would take them.
std::optional<std::string> statementValue(std::string_view line, Keywords keywords) {
  std::size_t at = skipSpaces(line, 0);
  const std::string_view keyword = tokenAt(line, at);
  if (keyword.empty() || !isKeyword(keyword, keywords)) return std::nullopt;
  at += keyword.size();
  if (spaceAt(line, at) == 0) return std::nullopt;
  at = skipSpaces(line, at);
  for (;;) {
    const std::string_view option = tokenAt(line, at);
    if (!isOption(option)) break;
    std::size_t next = at + option.size();
    std::optional<std::size_t> after;  // past the last value that white space follows
    while (spaceAt(line, next) != 0) {
      const std::size_t valueAt = skipSpaces(line, next);
      const std::string_view value = tokenAt(line, valueAt);
      if (value.empty() || !isOptionValue(value)) break;
      next = valueAt + value.size();
      if (spaceAt(line, next) != 0) after = skipSpaces(line, next);
    }
    if (!after) break;  // an option needs a value and white space after it
    at = *after;
  }
  return text::trimSpaces(line.substr(at));
}

// The length of the line break at `at`, 0 when there is none: LF, VT, FF, CR, CR LF,
// NEL (U+0085), LS (U+2028), PS (U+2029).
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
  const unsigned char c = byte(0);
  if (c == '\r') return byte(1) == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == 0xC2 && byte(1) == 0x85) return 2;
  if (c == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return 3;
  return 0;
}

std::vector<std::string> statementsIn(std::string_view text, Keywords keywords) {
  std::vector<std::string> values;
  std::size_t start = 0;
  const auto take = [&](std::size_t end) {
    if (end > start) {
      if (auto value = statementValue(text.substr(start, end - start), keywords)) values.push_back(std::move(*value));
    }
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = lineBreakAt(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    take(at);
    at += length;
    start = at;
  }
  take(text.size());
  return values;
}

// ---- glTF: only the "uri" of each element of the top-level "buffers" and "images" is
// kept, through the parser's events, so that no document builds a tree in memory.

class GltfReader {
 public:
  using Json = json::Json;

  // The uris of "buffers", then those of "images"; each list only when its value is an
  // array of objects. Nothing when the top level is not an object.
  std::optional<std::vector<std::pair<std::string, Role>>> uris() const {
    if (!isObject_) return std::nullopt;
    std::vector<std::pair<std::string, Role>> out;
    for (const std::string& uri : buffers_) out.emplace_back(uri, Role::buffer);
    for (const std::string& uri : images_) out.emplace_back(uri, Role::texture);
    return out;
  }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
  bool binary(Json::binary_t&) { return scalar(); }
  bool string(Json::string_t& value) {
    if (depth_ == 3 && inArray_ && inElement_ && key_ == "uri") {
      uri_ = value;
      return true;
    }
    return scalar();
  }
  bool key(Json::string_t& name) {
    if (depth_ == 1) {
      section_ = name == "buffers" ? Section::buffers : name == "images" ? Section::images : Section::none;
      // A later key of the same name stands for the earlier one.
      if (section_ != Section::none) list().clear();
    } else if (depth_ == 3 && inArray_ && inElement_) {
      key_ = name;
      if (name == "uri") uri_.reset();
    }
    return true;
  }
  bool start_object(std::size_t) {
    ++depth_;
    if (depth_ == 1) isObject_ = true;
    if (depth_ == 3 && inArray_) {
      inElement_ = true;
      key_.clear();
      uri_.reset();
    }
    return true;
  }
  bool end_object() {
    if (depth_ == 3 && inArray_ && inElement_) {
      if (uri_) pending_.push_back(std::move(*uri_));
      inElement_ = false;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    ++depth_;
    if (depth_ == 1) return false;  // the top level is not an object
    if (depth_ == 2 && section_ != Section::none) {
      inArray_ = true;
      allObjects_ = true;
      pending_.clear();
    } else if (depth_ == 3 && inArray_) {
      allObjects_ = false;
      inElement_ = false;
    }
    return true;
  }
  bool end_array() {
    if (depth_ == 2 && inArray_) {
      if (allObjects_) list() = std::move(pending_);
      pending_.clear();
      inArray_ = false;
    }
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Section { none, buffers, images };

  std::vector<std::string>& list() { return section_ == Section::images ? images_ : buffers_; }

  bool scalar() {
    if (depth_ == 0) return false;                     // the top level is not an object
    if (depth_ == 2 && inArray_) allObjects_ = false;  // an element that is no object
    return true;
  }

  int depth_ = 0;
  bool isObject_ = false;
  Section section_ = Section::none;
  bool inArray_ = false;  // inside the array of the current section
  bool allObjects_ = false;
  bool inElement_ = false;  // inside one of that array's objects
  std::string key_;
  std::optional<std::string> uri_;
  std::vector<std::string> pending_;
  std::vector<std::string> buffers_;
  std::vector<std::string> images_;
};

std::vector<std::pair<std::string, Role>> gltfUris(const std::string& model) {
  const std::string readable = readablePath(model);
  if (Cloud::isOnlineOnly(readable)) return {};
  std::string content;
  try {
    FileHandle file = FileHandle::openRegular(readable);
    const auto size = file.status().st_size;
    if (size > kGltfLimit) return {};
    content.resize(static_cast<std::size_t>(size));
    content.resize(file.read({reinterpret_cast<std::uint8_t*>(content.data()), content.size()}));
  } catch (const FileError&) {
    return {};
  }
  GltfReader reader;
  if (!json::Json::sax_parse(content.begin(), content.end(), &reader)) return {};
  std::vector<std::pair<std::string, Role>> uris;
  for (auto& [uri, role] : reader.uris().value_or(std::vector<std::pair<std::string, Role>>{})) {
    if (uri.starts_with("data:")) continue;  // embedded data
    uris.emplace_back(text::percentDecoded(uri).value_or(uri), role);
  }
  return uris;
}

std::vector<std::pair<std::string, Role>> objNames(const std::string& model, const std::string& folder) {
  const std::string modelName = PathParts::of(model).name;
  std::vector<std::pair<std::string, Role>> out;
  for (const std::string& value : statements(model, Keywords::library)) {
    for (const std::string& name : mtlNames(value, folder)) {
      out.emplace_back(name, Role::library);
      const std::string library = backslashesAsSlashes(name);
      const std::vector<std::string> components = relativeComponents(library);
      // A library that may not travel is not read either.
      if (components.empty() || refusal(components, {Role::library}, folder, modelName)) continue;
      const std::string part = PathParts::of(library).folder;
      for (const std::string& texture : statements(joinParts(folder, components), Keywords::texture)) {
        out.emplace_back(texture.starts_with('/') || part.empty() ? texture : part + "/" + texture, Role::texture);
      }
    }
  }
  return out;
}

}  // namespace

bool CollectPlanner::mayHaveSidecars(std::string_view extension) { return extension == "gltf" || extension == "obj"; }

Sidecars sidecars(const std::string& model) {
  std::string_view trimmed = model;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string extension = lowerExtension(trimmed.substr(trimmed.rfind('/') + 1));
  // Most linked files are of no kind that has sidecars: nothing else is made for them.
  if (!CollectPlanner::mayHaveSidecars(extension)) return {};
  const auto [folder, modelName] = PathParts::of(model);
  std::vector<std::pair<std::string, Role>> named;
  if (extension == "gltf") {
    named = gltfUris(model);
  } else if (extension == "obj") {
    named = objNames(model, folder);
  }
  // Each path once, with every role it was named in.
  std::map<std::string, std::set<Role>> paths;
  for (auto& [path, role] : named) {
    if (path.starts_with('/') || path.find(':') != std::string::npos) continue;  // absolute, URL, drive
    if (path.find('\0') != std::string::npos) continue;  // names no file; the system would cut it short
    paths[std::move(path)].insert(role);
  }
  Sidecars found;
  for (const auto& [path, roles] : paths) {
    std::vector<std::string> components = relativeComponents(path);
    if (components.empty()) continue;
    if (auto why = refusal(components, roles, folder, modelName)) {
      found.refused[joinedPath(folder, backslashesAsSlashes(path))] = std::move(*why);
    } else {
      found.paths.push_back(std::move(components));
    }
  }
  return found;
}

std::vector<std::vector<std::string>> CollectPlanner::sidecarsOf(const std::string& model) {
  Sidecars found = sidecars(model);
  for (auto& [path, why] : found.refused) left[path] = std::move(why);
  return std::move(found.paths);
}

std::string headText(const std::string& path) {
  const std::string readable = readablePath(path);
  if (Cloud::isOnlineOnly(readable)) return {};
  std::string head;
  try {
    FileHandle file = FileHandle::openRegular(readable);
    head.resize(kHeadBytes);
    head.resize(file.read({reinterpret_cast<std::uint8_t*>(head.data()), head.size()}));
  } catch (const FileError&) {
    return {};
  }
  return text::validUtf8(head);
}

std::vector<std::string> statements(const std::string& path, Keywords keywords) {
  return statementsIn(headText(path), keywords);
}

std::vector<std::string> mtlNames(const std::string& value, const std::string& modelFolder) {
  if (Lookup::exists(joinPath(modelFolder, value))) return {value};
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= value.size(); ++at) {
    if (at < value.size() && value[at] != ' ') continue;
    if (at > start) names.push_back(value.substr(start, at - start));
    start = at + 1;
  }
  return names;
}

std::vector<std::string> relativeComponents(std::string_view path) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
    const std::string_view part = path.substr(start, at - start);
    start = at + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else {
      kept.emplace_back(part);
    }
  }
  return kept;
}

bool usesMedia(const std::string& path) {
  const std::string key = "uses " + madeStamp(path) + " " + path;
  if (const auto known = FileMemo::find(key)) return !known->empty();
  bool uses = false;
  try {
    const std::vector<Link> links = ProjectFile::links(path);
    uses = std::ranges::any_of(links, [](const Link& link) { return link.use == Link::Use::media; });
  } catch (const std::exception&) {
    uses = false;  // a file that cannot be read counts as one without links
  }
  FileMemo::store(key, uses ? Bytes{1} : Bytes{});
  return uses;
}

std::string visibleName(std::string_view path) {
  // Asked for every placed link: the name is read in place, not copied out first.
  const std::string_view name = nameView(path);
  const std::size_t first = name.find_first_not_of('.');
  return first == std::string_view::npos ? "Files" : std::string(name.substr(first));
}

}  // namespace vantrel
