#include "app/shell/SelfCheck.h"

#include <QCoreApplication>
#include <cstdio>

namespace vantrel {

void selfCheck(AppDelegate& /*app*/, const QString& /*folder*/, const QString& /*shots*/) {
  std::fputs("The self-check is not available in this build of Vantrel.\n", stderr);
  QCoreApplication::exit(1);
}

}  // namespace vantrel
