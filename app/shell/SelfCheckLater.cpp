#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void laterSteps(Run& run) {
  relinkSteps(run);
  cleanUpSteps(run);
  onlineSteps(run);
}

}  // namespace vantrel::selfcheck
