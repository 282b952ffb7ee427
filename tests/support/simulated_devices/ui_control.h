#pragma once

#include <filesystem>
#include <stop_token>

namespace simulated_devices {

// Follows `file` and plays each new line on the program's window as a person at the touch screen
// would, once the window exists:
//   "tap NAME"        a touch tap on the centre of the visible item with that objectName (the last
//                     one in the tree, i.e. the one on top), scrolled into view by touch drags first
//   "hold NAME MS"    a touch held that long on it
// A line that cannot be played yet (no window, no such item) is tried again until it can.
void follow_ui_commands(const std::filesystem::path& file, std::stop_token stop);

}  // namespace simulated_devices
