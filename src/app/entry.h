#pragma once

#include "app/device_access.h"

namespace app {

// The whole process: logging, banner, command line, then start-up or an installer mode.
// Returns the exit status. Must be called before the process starts any thread of its own, or after
// prepare_environment was.
int run_process(int argc, char** argv, const DeviceAccess& devices = {});

// Writes what the process sets in its own environment (how Qt Quick draws, when the command line
// starts the terminal). Writing the environment beside threads that read it is undefined behaviour:
// a program that starts threads before run_process calls this first. Doing it again changes nothing.
void prepare_environment(int argc);

}  // namespace app
