#pragma once

#include <QByteArray>
#include <optional>

namespace vantrel::selfcheck {

// The place of the report's row of online-only files that the fixture's ".vantrel-online"
// gives: its whole text as a decimal number (a sign allowed), nothing before or after it,
// not even a line break; nothing otherwise.
std::optional<int> onlineRowY(const QByteArray& text);

}  // namespace vantrel::selfcheck
