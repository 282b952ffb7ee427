#pragma once

#include <filesystem>
#include <stop_token>

namespace simulated_devices {

// Follows `file` and plays each new line on the program's window as a person at the touch screen
// would, once the window exists:
//   "tap NAME"        a touch tap on the centre of the visible item with that objectName (the last
//                     one in the tree, i.e. the one on top), scrolled into view by touch drags first
//   "tap NAME DX DY"  a touch tap DX, DY pixels away from that centre
//   "hold NAME MS"    a touch held that long on it
// A line that cannot be played yet (no window, no such item) is tried again until it can.
// Every contact has touch point id 0, as a touch screen sends it; SIM_UI_TOUCH_IDS=new gives each
// contact an id of its own.
void follow_ui_commands(const std::filesystem::path& file, std::stop_token stop);

}  // namespace simulated_devices
