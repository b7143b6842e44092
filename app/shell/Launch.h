#pragma once

namespace vantrel {

// The program: a problem report, screenshots, or the application (with the test data
// folder under "--test"). Returns the process's exit status.
int launch(int argc, char** argv);

}  // namespace vantrel
