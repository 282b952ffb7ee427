#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace ui {

// What decides which UI platform Qt would load: the environment variables it and its plugins read.
struct PlatformEnvironment {
  std::string qpa_platform;                    // QT_QPA_PLATFORM: "name[:options]" or a ";"-separated list of them
  std::string display;                         // DISPLAY
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY; set but empty still counts as set for Qt
  bool wayland_socket_set = false;             // WAYLAND_SOCKET (a connected socket handed over by the compositor)
  std::string xdg_runtime_dir;                 // XDG_RUNTIME_DIR
  std::string xdg_session_type;                // XDG_SESSION_TYPE
  std::string eglfs_integration;               // QT_QPA_EGLFS_INTEGRATION

  static PlatformEnvironment from_process();
};

// The checks that reach outside the process, replaceable in tests.
struct PlatformProbes {
  std::function<bool(const std::string& name)> plugin_installed;  // a platform plugin answers to that name
  std::function<bool(const std::string& display)> x11_connects;   // the X display accepts a connection
  std::function<bool(const std::string& path)> socket_connects;   // a Unix socket accepts a connection
  std::function<bool(const std::string& path)> device_writable;   // a device node can be opened read-write
  std::function<std::vector<std::string>()> drm_cards;            // the DRM card nodes present, in name order

  static PlatformProbes system();
};

// The platforms in the order Qt tries them: the list in QT_QPA_PLATFORM when that is set, otherwise
// Wayland first when a Wayland display is announced, then X11.
std::vector<std::string> candidates(const PlatformEnvironment& environment);

// Empty when Qt can start on the candidate here, otherwise why it cannot.
std::string refusal(const std::string& candidate, const PlatformEnvironment& environment, const PlatformProbes& probes);

// The first candidate that can be used (with its options, as "-platform" takes it), or every reason
// why none can. Qt itself aborts the process when the platform it loads cannot start, so this runs
// before the application object is made, and the application is then told to load exactly this one.
core::Result<std::string> choose_platform(const PlatformEnvironment& environment, const PlatformProbes& probes);

}  // namespace ui
