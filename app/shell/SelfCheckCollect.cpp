#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void collectSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
