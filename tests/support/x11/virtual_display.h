#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/subprocess.h"

namespace x11_testing {

// An Xvfb server of 1024 x 600 x 24 on a free display number, stopped with the object.
class VirtualDisplay {
 public:
  // Fails when Xvfb is not installed or does not come up.
  static core::Result<VirtualDisplay> start();

  VirtualDisplay(VirtualDisplay&&) noexcept = default;
  VirtualDisplay& operator=(VirtualDisplay&&) noexcept = default;
  ~VirtualDisplay();

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // Waits up to `timeout` for a top-level window titled `title` and asks it to close, as a window
  // manager's close button does (WM_DELETE_WINDOW), until it is gone. False when no such window
  // appeared or it was still there at the end.
  bool close_window(const std::string& title, std::chrono::milliseconds timeout) const;

  // True when a top-level window titled `title` is mapped now.
  bool window_shown(const std::string& title) const;

  // Sends `signal` to the X server: SIGTERM or SIGKILL end it, SIGHUP makes it reset, which drops
  // every client and leaves the server running.
  bool signal_server(int signal) { return server_.kill(signal); }

 private:
  VirtualDisplay() = default;
  core::Subprocess server_;
  std::string name_;
};

// How many pixels of the screen of display `display` (":N", of any X server of depth 24, such as
// the one scripts/run starts) have the colour 0xRRGGBB `rgb`, each channel within `tolerance`;
// nothing when the screen cannot be read.
std::optional<int> count_screen_pixels(const std::string& display, std::uint32_t rgb, int tolerance = 2);

}  // namespace x11_testing
