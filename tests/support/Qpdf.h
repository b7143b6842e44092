#pragma once

#include <string>

#include "core/platform/Bytes.h"

namespace vantrel::testing {

struct QpdfCheck {
  int status = -1;  // qpdf's exit status: 0 no problem, 2 errors, 3 warnings
  std::string output;
};

// Runs Debian's "qpdf --check" over the bytes (written to a temporary file).
QpdfCheck qpdfCheck(const Bytes& pdf);

}  // namespace vantrel::testing
