#pragma once

#include <string>
#include <vector>

namespace vantrel {

// Whether the application opens when the user logs in: an XDG autostart entry
// "vantrel.desktop" in the autostart folder, whose Exec line starts `program`. A plain
// value over two paths; its calls touch the disk, so the pages make them on a background
// job. Any thread.
class LoginItem {
 public:
  LoginItem(std::string folder, std::string program);

  const std::string& folder() const { return folder_; }
  // The entry's path in the folder.
  std::string entry() const;
  // Whether the entry is there (a regular file).
  bool enabled() const;
  // Writes the entry (making the folder when needed) or removes it; an entry already as
  // asked is fine. Throws FileError with the sentence that tells why.
  void set(bool on) const;
  // The whole entry as it is written.
  std::string contents() const;

  // An Exec value (before the entry's own escapes) that runs `arguments` as they are:
  // each quoted when it holds a reserved character, with the quoted characters escaped,
  // and "%" doubled.
  static std::string execLine(const std::vector<std::string>& arguments);
  // A string value of an entry with the format's escapes: backslash, newline, tab and
  // carriage return.
  static std::string escapeValue(const std::string& value);

 private:
  std::string folder_;
  std::string program_;
};

}  // namespace vantrel
