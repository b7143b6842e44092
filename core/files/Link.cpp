#include "core/files/Link.h"

#include <algorithm>
#include <ostream>

#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {

Link::Link(std::string path_, Use use_, Entry entry_, std::optional<int> up_, std::optional<int> tail_)
    : path(std::move(path_)), use(use_), isFolder(entry_ == Entry::folder), up(up_), tail(tail_) {}

bool Link::fromPC() const {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.starts_with("\\\\");
}

namespace {

enum class Style { posix, pc };

// The components as views into the path: POSIX paths as the platform splits them, PC
// paths at every "\" and "/".
std::vector<std::string_view> componentViews(std::string_view path, Style style) {
  const bool pc = style == Style::pc;
  std::vector<std::string_view> parts;
  const auto separator = [pc](char c) { return c == '/' || (pc && c == '\\'); };
  if (!pc && path.starts_with('/')) parts.push_back(path.substr(0, 1));
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !separator(path[end])) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!pc && path.size() > 1 && path.ends_with('/')) parts.push_back(path.substr(path.size() - 1));
  return parts;
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace

std::vector<std::string> pathComponents(const std::string& path) { return strings(componentViews(path, Style::posix)); }

std::vector<std::string> Link::components() const {
  return strings(componentViews(path, fromPC() ? Style::pc : Style::posix));
}

std::string Link::name() const {
  // The last of components(), found without splitting the whole path: every link of a
  // check asks for it.
  if (fromPC()) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    std::size_t end = path.size();
    while (end > 0 && separator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !separator(path[start - 1])) --start;
    return path.substr(start, end - start);
  }
  if (path == "/" || (path.size() > 1 && path.ends_with('/'))) return "/";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> Link::nearby(const std::string& projectPath) const {
  if (!up || !tail || *up <= 0 || *tail <= 0) return std::nullopt;
  std::string base;
  base.reserve(projectPath.size() + path.size() + 1);
  base = projectPath;
  for (int i = 0; i < *up; ++i) {
    // Removing the last component as a file URL does: "/a/b" → "/a", "/a" → "/", "/" → "/..".
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    if (base == "/") {
      base.assign("/..", 3);
      continue;
    }
    const auto slash = base.rfind('/');
    if (slash == std::string::npos) {
      base.assign(1, '.');
    } else {
      base.resize(slash == 0 ? 1 : slash);
    }
  }
  const auto parts = componentViews(path, fromPC() ? Style::pc : Style::posix);
  const std::size_t take = std::min(parts.size(), static_cast<std::size_t>(*tail));
  for (std::size_t i = parts.size() - take; i < parts.size(); ++i) {
    if (parts[i] == "/") continue;
    if (!base.ends_with('/')) base += '/';
    base += parts[i];
  }
  return base;
}

bool operator==(const Link& a, const Link& b) {
  return a.use == b.use && a.isFolder == b.isFolder && a.up == b.up && a.tail == b.tail && a.single == b.single &&
         text::same(a.path, b.path);
}

const char* word(Link::Use use) { return use == Link::Use::media ? "media" : "output"; }

std::ostream& operator<<(std::ostream& out, const Link& link) {
  json::Json encoded = link;
  return out << json::dump(encoded);
}

void to_json(json::Json& out, const Link& link) {
  out = json::Json::object();
  out["path"] = link.path;
  out["use"] = word(link.use);
  out["isFolder"] = link.isFolder;
  if (link.up) out["up"] = *link.up;
  if (link.tail) out["tail"] = *link.tail;
  if (link.single) out["single"] = *link.single;
}

Link linkFromJson(const json::Json& in) {
  const std::string use = json::requireString(in, "use");
  if (use != "media" && use != "output") throw json::DecodeError("\"use\" is neither media nor output");
  const auto narrow = [](std::optional<std::int64_t> value, std::string_view key) -> std::optional<int> {
    if (!value) return std::nullopt;
    if (*value < INT32_MIN || *value > INT32_MAX) throw json::DecodeError(std::string(key) + " is out of range");
    return static_cast<int>(*value);
  };
  Link link(json::requireString(in, "path"), use == "media" ? Link::Use::media : Link::Use::output,
            json::requireBool(in, "isFolder") ? Link::Entry::folder : Link::Entry::file,
            narrow(json::optionalInt(in, "up"), "up"), narrow(json::optionalInt(in, "tail"), "tail"));
  link.single = json::optionalBool(in, "single");
  return link;
}

}  // namespace vantrel
