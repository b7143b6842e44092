#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void cleanUpSteps(Run& /*run*/) {}

}  // namespace vantrel::selfcheck
