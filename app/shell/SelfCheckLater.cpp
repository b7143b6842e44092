#include "app/shell/SelfCheckRun.h"

namespace vantrel::selfcheck {

void laterSteps(Run& run) {
  relinkSteps(run);
  // Clean Up puts away what the relink replaced: without a relink there is nothing to try.
  if (run.relinked) cleanUpSteps(run);
  // Begins with the hand-over, which ends the run without an answer or a row to click.
  onlineSteps(run);
}

}  // namespace vantrel::selfcheck
