// The values of a relink plan, the moved-folder rule and its store, the backup mark and
// the small path helpers that the planner, the look and the suggestion share.
#include <algorithm>

#include "core/check/Moves.h"
#include "core/check/ResolverParts.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/StoreAside.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

std::vector<std::string> modelComponentsOf(const std::string& path) {
  return Link(path, Link::Use::media, Link::Entry::file).components();
}

bool sameOrInside(const std::string& path, const std::string& folder) { return isAtOrInside(path, folder); }

// A backup's mark holds two paths; anything longer is not ours.
constexpr std::size_t kMarkCap = 64 * 1024;

}  // namespace

std::optional<std::string> Relink::Rule::apply(const std::string& path) const {
  const auto parts = modelComponentsOf(path);
  const auto folder = modelComponentsOf(from);
  if (folder.empty() || parts.size() <= folder.size()) return std::nullopt;
  for (std::size_t at = 0; at < folder.size(); ++at) {
    if (!equalIgnoringCase(parts[at], folder[at])) return std::nullopt;
  }
  return joinParts(to, std::span(parts).subspan(folder.size()));
}

Relink::Rule Relink::Rule::fromJson(const json::Json& in) {
  return Rule{json::requireString(in, "from"), json::requireString(in, "to")};
}

namespace {

// The rules of a store's reading; nothing unless it was read and decoded as a whole.
std::optional<std::vector<Relink::Rule>> storedRules(const stores::Reading& reading) {
  if (reading.found != stores::Found::read) return std::nullopt;
  try {
    const json::Json list = json::parseStored(reading.text);
    if (!list.is_array()) return std::nullopt;
    std::vector<Relink::Rule> rules;
    for (const auto& element : list) rules.push_back(Relink::Rule::fromJson(element));
    return rules;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<Relink::Rule> Relink::Rule::read(const std::string& store) {
  // Missing, unreadable or not ours: the application starts again from no rules.
  return storedRules(stores::readStore(store)).value_or(std::vector<Rule>{});
}

void Relink::Rule::write(const std::string& store, const std::vector<Rule>& rules) {
  json::Json list = json::Json::array();
  for (const auto& rule : rules) list.push_back(rule);
  const std::string text = json::dumpStored(list);
  // The list is small: what is there is looked at again rather than remembered from the
  // reading, so that a store that went bad meanwhile is kept too.
  stores::Reading reading = stores::readStore(store);
  if (reading.found == stores::Found::read && !storedRules(reading)) reading.found = stores::Found::undecodable;
  stores::makeWayFor(store, reading.found);
  SafeFiles::makeFolders(PathParts::of(store).folder, 0755);
  SafeFiles::storeWhole(store, view(text));
}

std::string Relink::Rule::storePath() { return joinPath(Folders::dataFolder(), "moved folders.json"); }

void to_json(json::Json& out, const Relink::Rule& rule) {
  out = json::Json::object();
  out["from"] = rule.from;
  out["to"] = rule.to;
}

std::optional<Relink::Way> Relink::wayFromRaw(int raw) {
  if (raw < static_cast<int>(Way::picked) || raw > static_cast<int>(Way::possible)) return std::nullopt;
  return static_cast<Way>(raw);
}

std::string Relink::Group::id() const { return std::to_string(static_cast<int>(way)) + "\n" + from + "\n" + to; }

std::vector<Relink::Project> Relink::writes() const {
  std::vector<Project> out;
  for (const auto& project : projects) {
    if (project.on && (project.files > 0 || project.follows)) out.push_back(project);
  }
  return out;
}

std::string Relink::folder(const std::string& path) {
  auto parts = modelComponentsOf(path);
  if (parts.empty()) return {};
  parts.pop_back();
  return joinedComponents(parts);
}

std::optional<std::string> Relink::problem(const std::string& destination, const std::string& root) {
  const std::string checked = canonicalPath(root);
  const std::string name = PathParts::of(checked).name;
  const std::string target = canonicalPath(destination);
  const std::string own = PathParts::of(destination).name;
  if (sameOrInside(target, checked)) {
    return curlyQuoted(own) + " is inside " + curlyQuoted(name) + ". Choose a folder outside it.";
  }
  // Where the checked folder's files would land: a folder of its name in the destination.
  if (sameOrInside(joinPath(target, name), checked)) {
    return curlyQuoted(name) + " is in " + curlyQuoted(own) + ", so they'd land inside it. Choose another folder.";
  }
  return std::nullopt;
}

std::string Relink::fullPath(const Scan::Found& found) {
  const Link& link = found.link;
  if (link.path.starts_with('/') || link.fromPC()) return link.path;
  return joinedPath(PathParts::of(found.project).folder, link.path);
}

int commonTail(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  int count = 0;
  for (auto x = a.rbegin(), y = b.rbegin(); x != a.rend() && y != b.rend(); ++x, ++y) {
    if (!equalIgnoringCase(*x, *y)) break;
    ++count;
  }
  return count;
}

std::string joinedComponents(const std::vector<std::string>& components) {
  std::string out;
  for (std::size_t at = 0; at < components.size(); ++at) {
    if (at == 0 && components[at] == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out != "/") out += '/';
    out += components[at];
  }
  return out;
}

std::string curlyQuoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

void markBackup(const std::string& original, const std::string& backup) {
  try {
    Xattr::write(backup, Xattr::kBackup, view(original + "\n" + backup));
  } catch (const FileError&) {
    // The backup is good without its mark; only the next plan may then offer it.
  }
}

bool isBackup(const std::string& path) {
  const auto mark = Xattr::read(path, Xattr::kBackup, kMarkCap);
  if (!mark) return false;
  std::vector<std::string> lines;
  const std::string value = asText(*mark);
  for (std::size_t at = 0; at <= value.size();) {
    const std::size_t end = std::min(value.find('\n', at), value.size());
    if (end > at) lines.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  if (lines.empty()) return false;
  const std::string self = canonicalPath(path);
  if (text::same(canonicalPath(lines[0]), self)) return false;  // the original itself
  if (lines.size() == 1) return true;
  if (text::same(canonicalPath(lines[1]), self)) return true;
  // A copy of a backup counts as one while its original is still there.
  return Lookup::exists(lines[0]);
}

}  // namespace vantrel
