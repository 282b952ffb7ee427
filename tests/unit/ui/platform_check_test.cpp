// Which UI platform is chosen, and why none can be, from the environment and the probes.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/platform_check.h"

namespace ui {
namespace {

// The tests drive candidates() and choose_platform() with an invented environment and invented
// probe answers, so the outcome does not depend on the machine they run on. Env holds the
// variables of a case and build() turns them into a PlatformEnvironment. World holds what would
// answer, and probes() wraps it in callbacks that look names up in its sets. A case then compares
// the chosen platform or the list of causes, and some tests also compare the order in which the
// probes were called.
struct World {
  std::set<std::string> plugins = {"xcb", "offscreen", "minimal", "wayland", "wayland-egl", "linuxfb", "eglfs"};
  std::set<std::string> x_displays;    // X servers that accept a connection
  std::set<std::string> sockets;       // Unix sockets that accept a connection
  std::set<std::string> devices;       // device nodes that open read-write
  std::vector<std::string> drm_cards;  // DRM card nodes present, writable or not
  // The probe calls in the order they came, each as a kind and its argument, such as "x11 :0".
  // Plugin lookups are not recorded, so an empty list still allows for those.
  std::vector<std::string> probed;

  // The callbacks are matched by position: plugin, X display, socket, device, DRM cards. The first
  // four share one signature, so swapping two of them would still compile. They capture this, so
  // the World must outlive them and must not be moved meanwhile.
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
        [this] {
          probed.push_back("drm cards");
          return drm_cards;
        },
    };
  }
};

// Every field has a default, so a case names just the variables it is about. The names in an
// initializer must follow the order of declaration here. By default nothing is announced, but a
// runtime directory is set.
struct Env {
  std::string qpa_platform = {};
  // Optional because unset and empty differ: an empty value still puts wayland among the
  // candidates, and choosing then fails with "WAYLAND_DISPLAY is empty".
  std::optional<std::string> wayland_display = {};
  std::string display = {};
  std::string session_type = {};
  bool wayland_socket = false;
  std::string runtime_dir = "/run/user/1000";
  std::string eglfs_integration = {};

  PlatformEnvironment build() const {
    PlatformEnvironment environment;
    environment.qpa_platform = qpa_platform;
    environment.wayland_display = wayland_display;
    environment.display = display;
    environment.xdg_session_type = session_type;
    environment.wayland_socket_set = wayland_socket;
    environment.xdg_runtime_dir = runtime_dir;
    environment.eglfs_integration = eglfs_integration;
    return environment;
  }
};

// No World is needed, since the candidates come from the environment alone and may include
// platforms that turn out unusable. For example "eglfs;wayland;;offscreen:x=1;" splits into five
// pieces, of which the two empty ones are dropped, and the option after the colon stays with its
// name.
TEST(PlatformCheckTest, CandidatesFollowQtsOwnOrder) {
  struct Case {
    const char* label;
    Env env;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing announced: X11 only", {}, {"xcb"}},
      {"Wayland display announced", {.wayland_display = "wayland-1"}, {"wayland", "xcb"}},
      {"Wayland display set but empty", {.wayland_display = ""}, {"wayland", "xcb"}},
      {"Wayland session without display name", {.session_type = "wayland"}, {"wayland", "xcb"}},
      {"X11 session type does not hide a Wayland display",
       {.wayland_display = "wayland-0", .session_type = "x11"},
       {"wayland", "xcb"}},
      {"other session type", {.session_type = "tty"}, {"xcb"}},
      {"a handed-over socket alone is not announced", {.wayland_socket = true}, {"xcb"}},
      {"QT_QPA_PLATFORM replaces the default", {.qpa_platform = "xcb", .wayland_display = "wayland-1"}, {"xcb"}},
      {"QT_QPA_PLATFORM list in its order, empty entries skipped",
       {.qpa_platform = "eglfs;wayland;;offscreen:x=1;"},
       {"eglfs", "wayland", "offscreen:x=1"}},
      {"QT_QPA_PLATFORM naming nothing", {.qpa_platform = ";"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(candidates(c.env.build()), c.expected);
  }
}

TEST(PlatformCheckTest, ChoosesTheFirstUsableCandidateOrGivesEveryReason) {
  struct Case {
    const char* label;
    Env env;
    World world;
    // This field selects the branch in the loop below: a name demands success, an empty string
    // demands an error with exactly the listed causes.
    std::string platform;             // empty: no platform can be used
    std::vector<std::string> causes;  // the reasons then, in candidate order
  };
  World both;
  // The path is the runtime directory joined with the display name: "/run/user/1000" and
  // "wayland-1".
  both.sockets = {"/run/user/1000/wayland-1"};
  both.x_displays = {":0"};
  World x_only;
  x_only.x_displays = {":0"};
  // A copy of the world where everything answers, so the missing plugin is the sole reason for
  // falling back to xcb. The "wayland-egl" entry stays and does not stand in for it.
  World no_wayland_plugin = both;
  no_wayland_plugin.plugins.erase("wayland");
  World default_socket;
  // "wayland-0" is the name used when WAYLAND_DISPLAY is unset.
  default_socket.sockets = {"/run/user/1000/wayland-0"};
  World absolute_socket;
  absolute_socket.sockets = {"/tmp/compositor"};
  World drm;
  drm.drm_cards = {"/dev/dri/card0", "/dev/dri/card1"};
  drm.devices = {"/dev/dri/card0", "/dev/dri/card1"};
  // Both cards are listed but just the second one opens. The expected cause names card0, so a
  // later card does not make up for the first.
  World drm_first_locked;
  drm_first_locked.drm_cards = {"/dev/dri/card0", "/dev/dri/card1"};
  drm_first_locked.devices = {"/dev/dri/card1"};
  // Serves two rows: linuxfb with fb=/dev/fb1 finds its device, while plain linuxfb asks for
  // /dev/fb0 and fails.
  World fb1;
  fb1.devices = {"/dev/fb1"};

  const Case cases[] = {
      // The default order.
      {"Wayland desktop", {.wayland_display = "wayland-1", .display = ":0"}, both, "wayland", {}},
      {"Wayland compositor gone: X11", {.wayland_display = "wayland-1", .display = ":0"}, x_only, "xcb", {}},
      {"Wayland plugin missing: X11", {.wayland_display = "wayland-1", .display = ":0"}, no_wayland_plugin, "xcb", {}},
      {"X11 only", {.display = ":0"}, x_only, "xcb", {}},
      {"Wayland session on the default socket", {.session_type = "wayland"}, default_socket, "wayland", {}},
      {"absolute compositor socket needs no runtime directory",
       {.wayland_display = "/tmp/compositor", .runtime_dir = ""},
       absolute_socket,
       "wayland",
       {}},
      {"no display at all", {}, World{}, "", {"xcb: DISPLAY is not set"}},
      {"X display that does not answer", {.display = ":93"}, World{}, "", {"xcb: could not connect to display :93"}},
      {"Wayland socket missing and no DISPLAY",
       {.wayland_display = "wayland-9"},
       World{},
       "",
       {"wayland: could not connect to the compositor at /run/user/1000/wayland-9", "xcb: DISPLAY is not set"}},
      {"empty WAYLAND_DISPLAY and a dead X display",
       {.wayland_display = "", .display = ":93"},
       both,
       "",
       {"wayland: WAYLAND_DISPLAY is empty", "xcb: could not connect to display :93"}},
      // QT_QPA_PLATFORM.
      {"QT_QPA_PLATFORM wins over a working Wayland",
       {.qpa_platform = "xcb", .wayland_display = "wayland-1", .display = ":0"},
       both,
       "xcb",
       {}},
      {"plugin names regardless of case", {.qpa_platform = "XCB", .display = ":0"}, x_only, "XCB", {}},
      {"offscreen needs only its plugin", {.qpa_platform = "offscreen"}, World{}, "offscreen", {}},
      {"plugin not installed", {.qpa_platform = "vnc"}, World{}, "", {"the platform plugin \"vnc\" is not installed"}},
      {"list falls through to the next candidate", {.qpa_platform = "wayland;offscreen"}, World{}, "offscreen", {}},
      {"nothing named", {.qpa_platform = ";"}, World{}, "", {"QT_QPA_PLATFORM names no platform: \";\""}},
      {"every candidate fails",
       {.qpa_platform = "wayland;xcb;linuxfb", .runtime_dir = "/run/user/0"},
       World{},
       "",
       {"wayland: could not connect to the compositor at /run/user/0/wayland-0", "xcb: DISPLAY is not set",
        "linuxfb: cannot open /dev/fb0"}},
      // Platforms Qt stops the process on when their device is missing.
      {"eglfs without a DRM device",
       {.qpa_platform = "eglfs"},
       World{},
       "",
       {"eglfs: no DRM device found in /dev/dri"}},
      {"eglfs whose first card cannot be opened",
       {.qpa_platform = "eglfs"},
       drm_first_locked,
       "",
       {"eglfs: cannot open /dev/dri/card0"}},
      {"eglfs with its card", {.qpa_platform = "eglfs"}, drm, "eglfs", {}},
      {"eglfs without DRM falls through", {.qpa_platform = "eglfs;offscreen"}, World{}, "offscreen", {}},
      {"eglfs on the EGLDevice integration still needs DRM",
       {.qpa_platform = "eglfs", .eglfs_integration = "eglfs_kms_egldevice"},
       World{},
       "",
       {"eglfs: no DRM device found in /dev/dri"}},
      {"eglfs on X11 needs no DRM", {.qpa_platform = "eglfs", .eglfs_integration = "eglfs_x11"}, World{}, "eglfs", {}},
      {"linuxfb with its options kept", {.qpa_platform = "linuxfb:fb=/dev/fb1"}, fb1, "linuxfb:fb=/dev/fb1", {}},
      {"linuxfb without a frame buffer", {.qpa_platform = "linuxfb"}, fb1, "", {"linuxfb: cannot open /dev/fb0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The row is const and the probes write to the log, so each row works on its own copy.
    World world = c.world;
    const auto chosen = choose_platform(c.env.build(), world.probes());
    if (c.platform.empty()) {
      // The streamed value() is evaluated only when the assertion fails, which is when there is a
      // value to show.
      ASSERT_FALSE(chosen.ok()) << chosen.value();
      EXPECT_EQ(chosen.error().message(), "No display is available for the user interface");
      // The whole list is compared, so a missing, extra or reordered cause fails the row.
      EXPECT_EQ(chosen.error().causes(), c.causes);
    } else {
      ASSERT_TRUE(chosen.ok()) << chosen.error().report();
      // The candidate comes back as it was written: "XCB" stays in capitals and
      // "linuxfb:fb=/dev/fb1" keeps its option.
      EXPECT_EQ(chosen.value(), c.platform);
    }
  }
}

TEST(PlatformCheckTest, ProbesRunInCandidateOrderAndStopAtTheFirstUsable) {
  struct Case {
    const char* label;
    std::set<std::string> sockets;
    std::vector<std::string> probed;
  };
  const Case cases[] = {
      {"Wayland answers: X11 is not asked", {"/run/user/1000/wayland-1"}, {"socket /run/user/1000/wayland-1"}},
      {"Wayland silent: then X11", {}, {"socket /run/user/1000/wayland-1", "x11 :0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World world;
    world.sockets = c.sockets;
    // X11 would answer in both rows. Its absence from the first log therefore means it was not
    // asked, and in the second row it is what makes the choice succeed.
    world.x_displays = {":0"};
    const Env env{.wayland_display = "wayland-1", .display = ":0"};
    ASSERT_TRUE(choose_platform(env.build(), world.probes()).ok());
    EXPECT_EQ(world.probed, c.probed);
  }
}

TEST(PlatformCheckTest, AWaylandCandidateNeedsARuntimeDirectoryForARelativeSocket) {
  World world;
  // With no WAYLAND_DISPLAY the default socket name is relative, and the empty directory leaves
  // nothing to join it to. The candidate fails before a path exists, hence the empty probe log.
  const Env env{.qpa_platform = "wayland", .runtime_dir = ""};
  const auto chosen = choose_platform(env.build(), world.probes());
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error().causes(), std::vector<std::string>{"wayland: XDG_RUNTIME_DIR is not set"});
  EXPECT_TRUE(world.probed.empty());
}

TEST(PlatformCheckTest, AHandedOverWaylandSocketNeedsNoProbe) {
  World world;
  // The same environment as in the previous test plus the handed-over socket, which alone turns
  // the failure into success. The platform is named because such a socket does not make wayland a
  // candidate by itself.
  const Env env{.qpa_platform = "wayland", .wayland_socket = true, .runtime_dir = ""};
  const auto chosen = choose_platform(env.build(), world.probes());
  ASSERT_TRUE(chosen.ok()) << chosen.error().report();
  EXPECT_EQ(chosen.value(), "wayland");
  EXPECT_TRUE(world.probed.empty());
}

}  // namespace
}  // namespace ui
