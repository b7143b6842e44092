#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void moveSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
