#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void panelSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
