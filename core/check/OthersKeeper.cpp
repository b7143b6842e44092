/*
 * Answers a load from memory while the store's stamp equals the held one, and otherwise parses the
 * store and holds what was read. A change goes to the store first, then replaces the held stamp
 * and index together. A merge is a change whose edit folds in a search's index.
 */
#include "core/check/OthersKeeper.h"

#include <utility>

#include "core/check/OthersJson.h"
#include "core/platform/Lookup.h"

namespace vantrel {

std::optional<OthersKeeper::Stamp> OthersKeeper::stampNow() const {
  struct stat status {};
  if (!Lookup::stat(store_, status) || !S_ISREG(status.st_mode)) return std::nullopt;
  return Stamp::of(status);
}

void OthersKeeper::hold(const Stamp& stamp, std::shared_ptr<const Others> index) {
  const std::lock_guard lock(mutex_);
  stamp_ = stamp;
  index_ = std::move(index);
}

OthersKeeper::Held OthersKeeper::load() {
  if (const auto now = stampNow()) {
    const std::lock_guard lock(mutex_);
    if (stamp_ && *stamp_ == *now) return {index_, stores::Found::read};
  }
  auto [stored, status] = OthersJson::load(store_);
  auto index = std::make_shared<const Others>(std::move(stored.index));
  // The stamp comes from the status of the file read, not a new look: a store replaced since then
  // fails the next comparison.
  if (stored.found == stores::Found::read) hold(Stamp::of(status), index);
  return {std::move(index), stored.found};
}

std::shared_ptr<const Others> OthersKeeper::change(const Others::Edit& edit, const Cancel& cancel) {
  std::optional<Stamp> written;
  auto index = std::make_shared<const Others>(OthersJson::change(store_, edit, cancel, [&] { written = stampNow(); }));
  // Without a stamp the earlier pair stays held, and the next load compares it again.
  if (written) hold(*written, index);
  return index;
}

std::shared_ptr<const Others> OthersKeeper::merge(const Others& searched, const Cancel& cancel) {
  return change([&searched](Others& stored) { searched.mergeStored(stored); }, cancel);
}

}  // namespace vantrel
