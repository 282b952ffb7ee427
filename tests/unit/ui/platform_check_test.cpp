// Which UI platform is chosen, and why none can be, from the environment and the probes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/platform_check.h"

namespace ui {
namespace {

struct World {
  std::set<std::string> plugins = {"xcb", "offscreen", "minimal", "wayland", "linuxfb", "eglfs"};
  std::set<std::string> x_displays;
  std::set<std::string> sockets;
  std::set<std::string> devices;
  std::vector<std::string> probed;

  PlatformProbes probes() {
    return {
        [this](const std::string& name) { return plugins.count(name) > 0; },
        [this](const std::string& display) {
          probed.push_back("x11 " + display);
          return x_displays.count(display) > 0;
        },
        [this](const std::string& path) {
          probed.push_back("socket " + path);
          return sockets.count(path) > 0;
        },
        [this](const std::string& path) {
          probed.push_back("device " + path);
          return devices.count(path) > 0;
        },
    };
  }
};

TEST(PlatformCheckTest, ChoosesTheFirstUsableCandidate) {
  struct Case {
    const char* label;
    PlatformEnvironment environment;
    World world;
    std::string expected;
  };
  PlatformEnvironment x11;
  x11.display = ":0";
  World x11_world;
  x11_world.x_displays = {":0"};

  PlatformEnvironment offscreen;
  offscreen.qpa_platform = "offscreen";

  PlatformEnvironment wayland_session;
  wayland_session.xdg_session_type = "wayland";
  wayland_session.xdg_runtime_dir = "/run/user/1000";
  wayland_session.wayland_display = "wayland-1";
  World wayland_world;
  wayland_world.sockets = {"/run/user/1000/wayland-1"};

  PlatformEnvironment gnome = wayland_session;
  gnome.xdg_current_desktop = "ubuntu:GNOME";
  gnome.display = ":1";
  World gnome_world;
  gnome_world.x_displays = {":1"};

  PlatformEnvironment fallback;
  fallback.qpa_platform = "wayland;offscreen";
  fallback.xdg_runtime_dir = "/run/user/1000";

  PlatformEnvironment options;
  options.qpa_platform = "linuxfb:fb=/dev/fb1";
  World fb_world;
  fb_world.devices = {"/dev/fb1"};

  PlatformEnvironment absolute_socket;
  absolute_socket.qpa_platform = "wayland";
  absolute_socket.wayland_display = "/tmp/compositor";
  World absolute_world;
  absolute_world.sockets = {"/tmp/compositor"};

  Case cases[] = {
      {"X11 display that answers", x11, x11_world, "xcb"},
      {"offscreen needs only its plugin", offscreen, World{}, "offscreen"},
      {"Wayland session", wayland_session, wayland_world, "wayland"},
      {"Wayland session on GNOME stays on X11", gnome, gnome_world, "xcb"},
      {"list falls through to the next candidate", fallback, World{}, "offscreen"},
      {"options are kept", options, fb_world, "linuxfb:fb=/dev/fb1"},
      {"absolute compositor socket", absolute_socket, absolute_world, "wayland"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto chosen = choose_platform(c.environment, c.world.probes());
    ASSERT_TRUE(chosen.ok()) << chosen.error().report();
    EXPECT_EQ(chosen.value(), c.expected);
  }
}

TEST(PlatformCheckTest, WithoutAnyUsablePlatformEveryReasonIsGiven) {
  struct Case {
    const char* label;
    PlatformEnvironment environment;
    std::vector<std::string> causes;
  };
  PlatformEnvironment no_display;
  PlatformEnvironment dead_display;
  dead_display.display = ":93";
  PlatformEnvironment missing_plugin;
  missing_plugin.qpa_platform = "vnc";
  PlatformEnvironment nothing_at_all;
  nothing_at_all.qpa_platform = "wayland;xcb;linuxfb";
  nothing_at_all.xdg_runtime_dir = "/run/user/0";

  const Case cases[] = {
      {"no DISPLAY", no_display, {"xcb: DISPLAY is not set"}},
      {"display that does not answer", dead_display, {"xcb: could not connect to display :93"}},
      {"plugin not installed", missing_plugin, {"the platform plugin \"vnc\" is not installed"}},
      {"every candidate fails",
       nothing_at_all,
       {"wayland: could not connect to the compositor at /run/user/0/wayland-0", "xcb: DISPLAY is not set",
        "linuxfb: cannot open /dev/fb0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World world;
    const auto chosen = choose_platform(c.environment, world.probes());
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error().message(), "No display is available for the user interface");
    EXPECT_EQ(chosen.error().causes(), c.causes);
  }
}

TEST(PlatformCheckTest, AWaylandCandidateNeedsARuntimeDirectoryForARelativeSocket) {
  PlatformEnvironment environment;
  environment.qpa_platform = "wayland";
  World world;
  const auto chosen = choose_platform(environment, world.probes());
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error().causes(), std::vector<std::string>{"wayland: XDG_RUNTIME_DIR is not set"});
  EXPECT_TRUE(world.probed.empty());
}

TEST(PlatformCheckTest, AHandedOverWaylandSocketNeedsNoProbe) {
  PlatformEnvironment environment;
  environment.qpa_platform = "wayland";
  environment.wayland_socket_set = true;
  World world;
  const auto chosen = choose_platform(environment, world.probes());
  ASSERT_TRUE(chosen.ok());
  EXPECT_TRUE(world.probed.empty());
}

}  // namespace
}  // namespace ui
