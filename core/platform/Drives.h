#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/Mounts.h"

namespace vantrel {

// A path on a removable drive, split at the drive's root.
struct DrivePath {
  std::string root;  // "/Volumes/Media", "/media/ann/Media" ...
  std::string name;  // "Media": the drive's folder name under its mount root
  std::string rest;  // what follows the root, with its leading "/"; empty at the root itself
};

// The one place that knows where drives are mounted: the Mac form /Volumes/<name>/… and
// the Linux media roots /media/<user>/<name>, /run/media/<user>/<name>, /media/<name>
// and /mnt/<name>. Purely lexical apart from the /media question below. Thread-safe.
//
// Tests play drives inside a folder of their own (the calling thread's Env::drivesTop): a
// path below it is split as the same path without it would be (the top is kept on the
// root), and mounts below it count as mounted at those places.
namespace Drives {

// Nothing for a path outside every drive root. Empty components and a trailing "/"
// are ignored.
//
// /media/<a>/<b>/… is either drive <b> of user <a> (udisks) or drive <a> itself (older
// set-ups and fstab entries). The mount table decides when one of them is mounted:
// /media/<a>/<b> mounted means the user form, /media/<a> mounted the single form. When
// neither is mounted (a drive that is off, a path from elsewhere), <a> naming an account
// on this machine means the user form; otherwise the single form. /media/<a> alone,
// with <a> an account and not itself mounted, is that user's folder, not a drive.
std::optional<DrivePath> split(const std::string& path, const std::vector<Mount>& mounts);
// The same with this machine's mount table (read only for a /media path).
std::optional<DrivePath> split(const std::string& path);

}  // namespace Drives
}  // namespace vantrel
