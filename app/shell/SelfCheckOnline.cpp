#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void onlineSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
