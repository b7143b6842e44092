#pragma once

#include <string>

namespace vantrel {

// The mark "vantrel.made" on the copies Vantrel writes: the copy's size and modification
// second when it was finished. A copy nobody has saved since still matches its mark.
// Each call is one stat (and one attribute read); nothing reads the file's content or
// throws. Symbolic links are followed. Thread-safe.

// "<size> <modification second>" of the file now, in plain decimals; "" when its status
// cannot be read.
std::string madeStamp(const std::string& path);

// False only when the file carries a made mark equal to its stamp now; true for no mark,
// an unreadable, empty or over-long (more than 64 bytes) mark, or any other value.
bool savedSinceMade(const std::string& path);

// Marks a finished copy with its stamp now. A failure (a file system without user
// attributes among them) is not reported: the copy then counts as saved since made.
void markMade(const std::string& path);

}  // namespace vantrel
