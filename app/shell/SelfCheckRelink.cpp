#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void relinkSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
