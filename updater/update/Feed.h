#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update/Updater.h"

namespace vantrel::update {

// The items of a feed document (Updater.h shows its form), their addresses resolved against
// `feedAddress`. An item that lacks a field or has one of the wrong form is left out, so an
// item written for a later version of the layer does not spoil the others. Throws
// Refused(badFeed) when the text is not a JSON object with an "items" list.
std::vector<Item> parseFeed(std::string_view text, const std::string& feedAddress);

// The item with the highest build above `installedBuild` on the default channel or one of
// `channels`; none when there is none. Of two items with the same build the first wins.
std::optional<Item> newestItem(const std::vector<Item>& items, std::uint64_t installedBuild,
                               const std::set<std::string>& channels);

}  // namespace vantrel::update
