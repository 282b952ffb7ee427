#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>

namespace simulated_devices {

// How long a command waits for its item to show and for whatever lies over it to go: looks at the
// screen this far apart, on the UI thread, so a UI that does not run (a loaded machine) does not use
// the wait up. Every screen follows the tap or the loopback answer that brings it within a frame or
// two, and a person at the screen waits no longer either; the command after a missing one plays
// within 2 s.
inline constexpr std::chrono::milliseconds kLookInterval{50};
inline constexpr int kLooksForAMissingItem = 30;
// Drags that scroll one item into view at most; a drag that moves the item not at all ends it too.
inline constexpr int kMostDrags = 8;

// Follows `file` and plays each new line on the program's window as a person at the touch screen
// would, once the window is shown:
//   "tap NAME"        a touch tap on the centre of the visible item with that objectName (the last
//                     one in the tree, i.e. the one on top), scrolled into view by touch drags first
//                     (up or down, in every list that holds it)
//   "tap NAME DX DY"  a touch tap DX, DY pixels away from that centre
//   "hold NAME MS"    a touch held that long on it
// The commands play in order, each once its item is there and nothing that takes a touch lies over
// the point to press (an open window, a dialog's backdrop). One whose item does not show, or stays
// covered, for kLooksForAMissingItem looks, or that no drag brings into view, is skipped with a
// warning that names it and why, and the next one plays. Every contact has touch point id 0, as a
// touch screen sends it; SIM_UI_TOUCH_IDS=new gives each contact an id of its own. A stop ends the
// thread at once, also while the UI thread no longer runs its event loop (the window closed).
void follow_ui_commands(const std::filesystem::path& file, std::stop_token stop);

}  // namespace simulated_devices
