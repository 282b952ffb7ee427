#pragma once

namespace app {

// The whole process: logging, banner, command line, then start-up or an installer mode.
// Returns the exit status.
int run_process(int argc, char** argv);

}  // namespace app
