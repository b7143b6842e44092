#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

// Owns one open descriptor and closes it when it goes away. Remembers the path it was
// opened with for the sentences of its errors. Move-only; one thread at a time.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileHandle() { close(); }
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens a regular file for reading, NFC/NFD-tolerant. Anything else (folder, FIFO,
  // device, socket) is refused with a FileError before it is opened or read, so a FIFO
  // never blocks the caller. Throws FileError.
  static FileHandle openRegular(const std::string& path);
  // The same for a file already looked at: `looked` is the status (following links) of
  // `path` the caller has just taken, and the file is not looked at again. Whoever reads
  // it compares a status of the open file (status()) with `looked` afterwards, which
  // also tells a file swapped in between. The descriptor stays non-blocking, so that a
  // FIFO swapped in fails its reads instead of blocking them. Throws FileError.
  static FileHandle openLooked(const std::string& path, const struct stat& looked);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  explicit operator bool() const { return fd_ >= 0; }
  void close() noexcept;

  struct stat status() const;  // fstat; throws FileError
  // Reads until `into` is full or the file ends; the count read. Throws FileError.
  std::size_t read(std::span<std::uint8_t> into);
  // The same from `offset`, leaving the file position alone.
  std::size_t readAt(std::span<std::uint8_t> into, std::int64_t offset);

 private:
  std::size_t fill(std::span<std::uint8_t> into, std::int64_t offset);  // offset < 0: the file position

  int fd_ = -1;
  std::string path_;
};

}  // namespace vantrel
