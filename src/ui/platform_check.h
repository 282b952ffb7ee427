#pragma once

#include <functional>
#include <string>

#include "core/result.h"

namespace ui {

// What decides which UI platform Qt would load: the environment variables it reads.
struct PlatformEnvironment {
  std::string qpa_platform;         // QT_QPA_PLATFORM: "name[:options]" or a ";"-separated list of them
  std::string display;              // DISPLAY
  std::string wayland_display;      // WAYLAND_DISPLAY
  bool wayland_socket_set = false;  // WAYLAND_SOCKET (a connected socket handed over by the compositor)
  std::string xdg_runtime_dir;      // XDG_RUNTIME_DIR
  std::string xdg_session_type;     // XDG_SESSION_TYPE
  std::string xdg_current_desktop;  // XDG_CURRENT_DESKTOP
  std::string xdg_session_desktop;  // XDG_SESSION_DESKTOP

  static PlatformEnvironment from_process();
};

// The checks that reach outside the process, replaceable in tests.
struct PlatformProbes {
  std::function<bool(const std::string& name)> plugin_installed;  // a platform plugin of that name exists
  std::function<bool(const std::string& display)> x11_connects;   // the X display accepts a connection
  std::function<bool(const std::string& path)> socket_connects;   // a Unix socket accepts a connection
  std::function<bool(const std::string& path)> device_writable;   // a device node can be opened read-write

  static PlatformProbes system();
};

// The platform (with its options, as "-platform" takes it) that Qt would pick and that can be used
// here, or the reason why none can. Qt itself aborts the process when no platform can be loaded, so
// this runs before the application object is made.
core::Result<std::string> choose_platform(const PlatformEnvironment& environment, const PlatformProbes& probes);

}  // namespace ui
