#include "core/platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

FileError::FileError(int code, std::string sentence)
    : std::system_error(code, std::generic_category(), sentence), sentence_(std::move(sentence)) {}

FileError fileError(int code, std::string_view action, std::string_view path, std::string_view reason) {
  if (code == 0) code = EIO;
  std::string sentence = "Couldn't ";
  sentence += action;
  sentence += ' ';
  sentence += path;
  sentence += ": ";
  if (reason.empty()) {
    sentence += std::generic_category().message(code);
  } else {
    sentence += reason;
  }
  if (!sentence.ends_with('.')) sentence += '.';
  return FileError(code, std::move(sentence));
}

bool isOutOfSpace(int code) { return code == ENOSPC || code == EDQUOT; }

bool isOutOfSpace(const std::exception& error) {
  if (dynamic_cast<const OutOfSpace*>(&error) != nullptr) return true;
  const auto* system = dynamic_cast<const std::system_error*>(&error);
  if (system == nullptr) return false;
  const std::error_code& code = system->code();
  return (code.category() == std::generic_category() || code.category() == std::system_category()) &&
         isOutOfSpace(code.value());
}

std::string sentenceOf(const std::exception& error) {
  return isOutOfSpace(error) ? std::string(kFilledUp) : std::string(error.what());
}

void throwFileError(int code, std::string_view action, std::string_view path, std::string_view reason) {
  if (isOutOfSpace(code)) throw OutOfSpace(code);
  throw fileError(code, action, path, reason);
}

}  // namespace vantrel
