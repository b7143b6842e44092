/*
 * Keeps the open-at-login setting as a file on disk, with no flag in memory that could disagree
 * with it: one call tests for the file, another writes or unlinks it. The text written is built in
 * two layers, first the quoting of a command line and then the escapes of the entry format, and
 * they must be applied in that order.
 */
#include "app/state/LoginItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/platform/Bytes.h"
#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

constexpr const char* kEntryName = "vantrel.desktop";

// The characters that make an argument of an Exec line need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside quotes these take a backslash before them.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

LoginItem::LoginItem(std::string folder, std::string program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

std::string LoginItem::entry() const { return folder_ + "/" + kEntryName; }

bool LoginItem::enabled() const {
  // stat follows symbolic links, so a link to a regular file counts as on; a failed call of
  // whatever cause reads as off.
  struct stat facts {};
  return ::stat(entry().c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

void LoginItem::set(bool on) const {
  if (on) {
    SafeFiles::makeFolders(folder_, 0700);
    SafeFiles::storeWhole(entry(), view(contents()));
    return;
  }
  if (::unlink(entry().c_str()) != 0 && errno != ENOENT) throwFileError(errno, "remove", entry());
}

std::string LoginItem::contents() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantrel\n"
         "Exec=" +
         escapeValue(execLine({program_})) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string LoginItem::execLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument is quoted as "" so that it still counts as an argument; this also keeps
    // the line non-empty for the separator test above.
    const bool quoted = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (quoted) line += '"';
    for (const char c : argument) {
      // A single "%" would start a field code in an Exec line.
      if (c == '%') {
        line += "%%";
        continue;
      }
      if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) line += '\\';
      line += c;
    }
    if (quoted) line += '"';
  }
  return line;
}

std::string LoginItem::escapeValue(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace vantrel
