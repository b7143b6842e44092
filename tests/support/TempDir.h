#pragma once

#include <string>
#include <string_view>

#include "core/platform/Bytes.h"

namespace vantrel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away. `path()` is canonical (no symbolic links in it).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

  // Writes a file (making its folders), returning its full path.
  std::string write(std::string_view relative, std::string_view contents) const;
  std::string write(std::string_view relative, const Bytes& contents) const;
  std::string folder(std::string_view relative) const;

 private:
  std::string path_;
};

Bytes readAll(const std::string& path);
std::string readText(const std::string& path);

}  // namespace vantrel::testing
