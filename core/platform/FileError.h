#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vantrel {

// The platform's file error: a std::system_error carrying errno, whose what() is a
// finished sentence ("Couldn't read /a/b.psd: No such file or directory.").
class FileError : public std::system_error {
 public:
  FileError(int code, std::string sentence);
  const char* what() const noexcept override { return sentence_.c_str(); }

 private:
  std::string sentence_;
};

// The disk or the user's quota is full (ENOSPC, EDQUOT). Every FileError with one of
// those codes is thrown as this type, so callers catch it by type, never by number.
class OutOfSpace : public FileError {
 public:
  explicit OutOfSpace(FileError error) : FileError(std::move(error)) {}
};

// The destination's file system refuses part of a file's metadata (mode, times,
// extended attributes, access control list) that a copy must keep.
class MetadataRefused : public FileError {
 public:
  explicit MetadataRefused(FileError error) : FileError(std::move(error)) {}
};

bool isOutOfSpace(int code);

// "Couldn't " + action + " " + path + ": " + reason + "."; the reason defaults to the
// system's text for `code`. A code of 0 becomes EIO.
FileError fileError(int code, std::string_view action, std::string_view path, std::string_view reason = {});
[[noreturn]] void throwFileError(int code, std::string_view action, std::string_view path,
                                 std::string_view reason = {});

}  // namespace vantrel
