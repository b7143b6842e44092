#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/Drives.h"

namespace vantrel {

class Report;

// What the diagnostic summary is told about this machine, so that tests can play any.
struct DiagnosticFacts {
  std::string version = "?";  // the application's short version
  std::string system;         // "Linux 6.1.0, Intel chip"
  std::string home;           // this user's home folder
  // Whether the drive is a local one; none when it is not mounted.
  std::function<std::optional<bool>(const DrivePath& drive)> localDrive;
  // This machine's facts; reads the mount table afresh at each question. Any thread.
  static DiagnosticFacts thisMachine(std::string version);
};

// Where a path points, in words that name no folder: a cloud service, "a Windows PC",
// "an external drive", "a server", "a drive that isn't connected", "this Mac" or
// "another Mac".
std::string whereWords(const std::string& path, const DiagnosticFacts& facts);

enum class Naming { countsOnly, withNames };
// The plain-text summary of the application and of `report` (none: no check yet). With
// countsOnly it holds counts, standing words and whereWords phrases only.
std::string diagnostic(const Report* report, Naming naming, const DiagnosticFacts& facts);

}  // namespace vantrel
