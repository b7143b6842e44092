#pragma once

#include <exception>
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

// What the user reads when a drive or the user's quota is full, whatever was being written.
inline constexpr std::string_view kFilledUp = "The drive filled up.";

// The disk or the user's quota is full (ENOSPC, EDQUOT). Every FileError with one of
// those codes is thrown as this type, so callers catch it by type, never by number. Its
// sentence is kFilledUp: the same for every file, and never the name of a hidden
// temporary that the user has never seen.
class OutOfSpace : public FileError {
 public:
  explicit OutOfSpace(int code) : FileError(code, std::string(kFilledUp)) {}
};

// The destination's file system refuses part of a file's metadata (mode, times,
// extended attributes, access control list) that a copy must keep.
class MetadataRefused : public FileError {
 public:
  explicit MetadataRefused(FileError error) : FileError(std::move(error)) {}
};

bool isOutOfSpace(int code);
// Whether `error` tells of a full disk or quota: an OutOfSpace, or any system error of
// those codes (std::filesystem's among them). By type and category, never by a bare
// number: 28 means other things elsewhere (a timeout in libcurl).
bool isOutOfSpace(const std::exception& error);
// The sentence for the user: kFilledUp for a full disk or quota, else the error's own.
std::string sentenceOf(const std::exception& error);

// "Couldn't " + action + " " + path + ": " + reason + "."; the reason defaults to the
// system's text for `code`. A code of 0 becomes EIO.
FileError fileError(int code, std::string_view action, std::string_view path, std::string_view reason = {});
[[noreturn]] void throwFileError(int code, std::string_view action, std::string_view path,
                                 std::string_view reason = {});

}  // namespace vantrel
