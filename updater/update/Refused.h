#pragma once

#include <exception>
#include <string>

#include "updater/update/Updater.h"

namespace vantrel::update {

// What the layer's steps throw when they stop an update; the Updater hands its Error to the
// delegate (and to the Ui after a user's check).
class Refused : public std::exception {
 public:
  Refused(Refusal refusal, std::string sentence) : error_{refusal, std::move(sentence)} {}
  const char* what() const noexcept override { return error_.sentence.c_str(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
};

}  // namespace vantrel::update
