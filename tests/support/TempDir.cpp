/*
 * Gives a test its own uniquely named folder, writes files into it by relative path and reads
 * whole files back. Failures to create, write or read throw, while the destructor collects errors
 * in a code it ignores, so that cleaning up does not fail a test.
 */
#include "tests/support/TempDir.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vantrel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so it needs a writable
  // string.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char resolved[PATH_MAX];
  // Where the base is a link, as /tmp is on macOS, the name as built would differ from the
  // resolved paths that tests compare with. It is kept only if realpath fails.
  path_ = realpath(pattern.c_str(), resolved) ? resolved : pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave folders without permissions; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder on the next increment, so permissions given here come in time
    // for it. is_directory follows links, hence the second check: a link must not change a folder
    // outside.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The walk visits only what lies inside, so the folder itself is handled here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::write(std::string_view relative, std::string_view contents) const {
  const std::string full = *this / relative;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::write(std::string_view relative, const Bytes& contents) const {
  return write(relative, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::string TempDir::folder(std::string_view relative) const {
  const std::string full = *this / relative;
  fs::create_directories(full);
  return full;
}

namespace {

// In blocks straight into the result: byte by byte, a file of a few megabytes takes seconds
// in the sanitized build.
template <typename Buffer>
Buffer readWholeTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  constexpr std::size_t kBlock = 1 << 16;
  Buffer buffer;
  std::size_t size = 0;
  while (in) {
    // Reads one block past what is already there, until a short read ends the loop; gcount tells
    // how much really came. A file of 100,000 bytes gives 65,536, then 34,464, and the final
    // resize cuts off the unused rest.
    buffer.resize(size + kBlock);
    in.read(reinterpret_cast<char*>(buffer.data() + size), kBlock);
    size += static_cast<std::size_t>(in.gcount());
  }
  buffer.resize(size);
  return buffer;
}

}  // namespace

Bytes readAll(const std::string& path) { return readWholeTestFile<Bytes>(path); }

std::string readText(const std::string& path) { return readWholeTestFile<std::string>(path); }

}  // namespace vantrel::testing
