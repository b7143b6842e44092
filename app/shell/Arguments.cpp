/*
 * Sorts the command line by position: switches claim the indexes after them, and an unclaimed,
 * non-empty argument without a leading dash becomes a folder.
 */
#include "app/shell/Arguments.h"

#include <set>

namespace vantrel {

Arguments Arguments::read(const QStringList& arguments) {
  Arguments read;
  std::set<qsizetype> taken = {0};
  if (const qsizetype i = arguments.indexOf("--shots"); i >= 0) {
    read.shots = i;
    for (qsizetype n = i + 1; n <= i + 3; ++n) taken.insert(n);
  }
  if (const qsizetype j = arguments.indexOf("--test"); j >= 0) {
    read.test = true;
    if (j + 2 < arguments.size()) {
      read.selfCheckFolder = arguments[j + 1];
      read.selfCheckShots = arguments[j + 2];
    }
    // Claimed even when one path follows: in "app --test a", "a" is neither a self-check path nor
    // a folder.
    taken.insert(j + 1);
    taken.insert(j + 2);
  }
  for (qsizetype n = 0; n < arguments.size(); ++n) {
    if (taken.contains(n) || arguments[n].startsWith("-") || arguments[n].isEmpty()) continue;
    read.folders.append(arguments[n]);
  }
  return read;
}

}  // namespace vantrel
