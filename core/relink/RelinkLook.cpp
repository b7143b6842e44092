// The look for same-named files in a folder the user points at, and the rule suggested
// by one file found by hand.
#include <absl/container/flat_hash_set.h>

#include <set>
#include <utility>

#include "core/check/FolderWalk.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

constexpr std::int64_t kProgressEvery = 500;

std::vector<std::string> lookComponentsOf(const std::string& path) {
  return Link(path, Link::Use::media, Link::Entry::file).components();
}

// A missing UDIM name such as "wood_<UDIM>.exr": its tiles begin with `head` and end
// with `tail` (both NFC, letter case kept).
struct Tiles {
  std::string name;
  std::string key;
  std::string head;
  std::string tail;
};

// nameKey of a name, without allocating for the plain ASCII names that most are; false
// when the name is not plain ASCII.
bool keyInto(std::string& out, std::string_view name) {
  out.assign(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = nameKey(std::string(name));
      return false;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return true;
}

}  // namespace

Relink::Places Relink::look(const std::string& folder, const Scan::Result& scan,
                            const std::function<void(std::int64_t looked)>& progress, const Cancel& cancel) {
  Places out;
  absl::flat_hash_set<std::string> wanted;
  std::vector<Tiles> tiles;
  for (const auto& found : scan.links) {
    if (!needsFix(found)) continue;
    const std::string name = found.link.name();
    std::string key = nameKey(name);
    if (!wanted.insert(key).second) continue;
    if (const std::size_t token = udimToken(name); token != std::string::npos) {
      tiles.push_back({name, std::move(key), text::nfc(name.substr(0, token)), text::nfc(name.substr(token + 6))});
    }
  }
  if (cancel.stop_requested()) return out;

  std::set<std::pair<std::size_t, std::string>> tileFolders;  // one candidate per folder and name
  std::int64_t looked = 0;
  std::string key;
  FolderWalk::run(
      canonicalPath(folder),
      [&](const FolderWalk::Item& item) {
        ++looked;
        if (progress && looked % kProgressEvery == 0) progress(looked);
        const bool ascii = keyInto(key, item.name);
        if (wanted.contains(key)) out[key].push_back(item.path);
        for (std::size_t at = 0; at < tiles.size(); ++at) {
          // Plain ASCII is its own composed form: most names fail here without a copy.
          if (ascii && (!item.name.starts_with(tiles[at].head) || !item.name.ends_with(tiles[at].tail))) continue;
          if (!tileOf(item.name, tiles[at].head, tiles[at].tail)) continue;
          std::string candidate = joinPath(PathParts::of(item.path).folder, tiles[at].name);
          if (tileFolders.emplace(at, candidate).second) out[tiles[at].key].push_back(std::move(candidate));
        }
        return !cancel.stop_requested();
      },
      // Folders that cannot be read are passed over.
      {}, Mounts::table());
  return out;
}

std::optional<Relink::Suggestion> Relink::suggest(const std::string& missing, const std::string& found) const {
  auto before = lookComponentsOf(missing);
  auto after = lookComponentsOf(found);
  const int shared =
      std::min({commonTail(before, after), static_cast<int>(before.size()) - 1, static_cast<int>(after.size()) - 1});
  if (shared <= 0) return std::nullopt;
  before.resize(before.size() - static_cast<std::size_t>(shared));
  after.resize(after.size() - static_cast<std::size_t>(shared));
  Suggestion suggestion{Rule{joinedComponents(before), joinedComponents(after)}};

  const auto counts = [&](const Fix& fix) {
    if (fix.from == missing) return false;
    const auto moved = suggestion.rule.apply(fix.from);
    return moved && targetExists(*moved, fix.link);
  };
  for (const auto& fix : lost) suggestion.files += counts(fix);
  for (const auto& group : groups) {
    if (group.on) continue;
    for (const auto& fix : group.files) suggestion.files += counts(fix);
  }
  if (suggestion.files == 0) return std::nullopt;
  return suggestion;
}

}  // namespace vantrel
