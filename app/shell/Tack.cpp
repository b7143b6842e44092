#include "app/shell/Tack.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel {

Tack& Tack::shared() {
  static Tack tack;
  return tack;
}

void Tack::reportFromCommandLine(const QStringList& arguments) {
  if (!arguments.contains("--tack-report")) return;
  std::fputs("Problem reports are not available in this build of Vantrel.\n", stderr);
  std::exit(1);
}

}  // namespace vantrel
