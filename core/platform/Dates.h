#pragma once

#include <ctime>

namespace vantrel {

// A moment as seconds since 2001-01-01 00:00:00 UTC; JSON stores write it as a number.
using Date = double;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kUnixToReference = 978307200.0;
// 0001-01-01 and 4001-01-01, the usual stand-ins for "long ago" and "never".
inline constexpr Date kDistantPast = -63114076800.0;
inline constexpr Date kDistantFuture = 63113904000.0;

Date now();
Date dateFromUnix(double unixSeconds);
Date dateFromTimespec(const timespec& time);
double unixFromDate(Date date);

}  // namespace vantrel
