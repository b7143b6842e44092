/*
 * Prints one line, the usage or a notice, and returns 2 in both cases.
 */
#include "app/shell/Shots.h"

#include <cstdio>

namespace vantrel {

int shots(const QStringList& arguments, qsizetype at) {
  if (at + 2 >= arguments.size()) {
    std::puts("usage: --shots <folder> <fonts> <scan.json>");
    return 2;
  }
  std::puts("no scan to draw");
  return 2;
}

}  // namespace vantrel
