#include "core/platform/PathParts.h"

#include "core/platform/Text.h"

namespace vantrel {
namespace {

// Where the extension's dot is; npos when the name has no extension.
std::size_t extensionDot(std::string_view name) {
  const auto dot = name.find_last_of('.');
  return dot == 0 || dot + 1 == name.size() ? std::string_view::npos : dot;
}

}  // namespace

PathParts PathParts::of(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  if (path == "/") return {"/", ""};
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

NameParts NameParts::of(const std::string& name) {
  const auto dot = extensionDot(name);
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lowerExtension(std::string_view name) {
  const auto dot = extensionDot(name);
  return dot == std::string_view::npos ? std::string() : text::lower(name.substr(dot + 1));
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string joinParts(std::string folder, std::span<const std::string> parts) {
  for (const auto& part : parts) {
    if (!part.empty() && part != "/") folder = joinPath(folder, part);
  }
  return folder;
}

}  // namespace vantrel
