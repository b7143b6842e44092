#include "core/platform/Dates.h"

#include <chrono>

namespace vantrel {

Date now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return dateFromUnix(std::chrono::duration<double>(since).count());
}

Date dateFromUnix(double unixSeconds) { return unixSeconds - kUnixToReference; }

Date dateFromTimespec(const timespec& time) {
  return dateFromUnix(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

double unixFromDate(Date date) { return date + kUnixToReference; }

}  // namespace vantrel
