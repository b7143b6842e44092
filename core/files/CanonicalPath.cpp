/*
 * Asks realpath for the path in up to three Unicode spellings and, when none exists, climbs to the
 * nearest existing folder and puts the missing tail back below it.
 */
#include "core/files/CanonicalPath.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

std::optional<std::string> resolved(const std::string& path) {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  const auto attempt = [](const std::string& form) -> std::optional<std::string> {
    std::unique_ptr<char, Free> out(::realpath(form.c_str(), nullptr));
    if (!out) return std::nullopt;
    return std::string(out.get());
  };
  if (auto found = attempt(path)) return found;
  // ASCII text is the same in NFC and NFD, so further tries could not find more.
  if (text::isAscii(path)) return std::nullopt;
  const std::string composed = text::nfc(path);
  if (composed != path) {
    if (auto found = attempt(composed)) return found;
  }
  const std::string decomposed = text::nfd(path);
  if (decomposed != path && decomposed != composed) return attempt(decomposed);
  return std::nullopt;
}

}  // namespace

std::string canonicalPath(const std::string& path) {
  // realpath(3) answers only for an existing item, and then with its canonical path.
  if (auto canonical = resolved(path)) return *canonical;

  const auto [parent, last] = PathParts::of(path);
  // The climb ends at a top-level or single-name path. With /a linking to /b, a missing /a/x/y.mov
  // becomes /b/x/y.mov.
  if (parent.empty() || parent == path || parent == "/") return path;
  return joinPath(canonicalPath(parent), last);
}

}  // namespace vantrel
