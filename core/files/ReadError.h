#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// The one error that the format modules and the project front door throw. It carries
// a finished sentence for the user and a code that tells callers and tests what failed.
class ReadError : public std::runtime_error {
 public:
  enum class Code {
    damaged,      // the bytes are not what their format says
    cutShort,     // the bytes end before their structure does
    tooLarge,     // a count or size beyond what the reader or the format holds
    unsupported,  // a kind, version or form of file Vantrel doesn't read or change
    onlineOnly,   // the file's contents are online only
    changed,      // the file changed while it was read, copied or saved
    cantChange,   // a relinked copy can't hold the change, or wouldn't be right
    refused,      // an operation on files that can't go ahead: it exists, is locked …
  };
  enum class Kind { unreadable, onlineOnly };

  static ReadError unreadable(std::string message) { return ReadError(Code::damaged, std::move(message)); }
  static ReadError because(Code code, std::string message) { return ReadError(code, std::move(message)); }
  static ReadError onlineOnly() {
    return ReadError(Code::onlineOnly, "This project is online only, so its contents aren't on this Mac.");
  }

  Code code() const { return code_; }
  Kind kind() const { return code_ == Code::onlineOnly ? Kind::onlineOnly : Kind::unreadable; }
  std::string description() const { return what(); }

 private:
  ReadError(Code code, std::string message) : std::runtime_error(std::move(message)), code_(code) {}

  Code code_;
};

}  // namespace vantrel
