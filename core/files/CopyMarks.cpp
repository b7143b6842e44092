#include "core/files/CopyMarks.h"

#include <sys/stat.h>

#include <exception>

#include "core/platform/Xattr.h"

namespace vantrel {
namespace {

constexpr std::size_t kMarkCap = 64;

}  // namespace

std::string madeStamp(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "";
  return std::to_string(static_cast<long long>(status.st_size)) + " " +
         std::to_string(static_cast<long long>(status.st_mtim.tv_sec));
}

bool savedSinceMade(const std::string& path) {
  const auto mark = Xattr::read(path, Xattr::kMade, kMarkCap);
  if (!mark || mark->empty()) return true;
  // A stamp is ASCII, so comparing the bytes answers as comparing the mark's repaired
  // UTF-8 text would: invalid bytes can never equal a stamp.
  return asText(*mark) != madeStamp(path);
}

void markMade(const std::string& path) {
  const std::string stamp = madeStamp(path);
  try {
    Xattr::write(path, Xattr::kMade, view(stamp));
  } catch (const std::exception&) {
    // Unmarked, the copy counts as saved since made: nothing is lost.
  }
}

}  // namespace vantrel
