// How Qt Quick draws, chosen through the environment before the program starts its threads: on the
// UI thread where the platform in use would be X11 (taken as reachable, without connecting to it),
// as Qt chooses otherwise, and as the user says where the variable is set.
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/application.h"

namespace ui {
namespace {

// Sets the variables for one case and puts the earlier values back afterwards.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static constexpr const char* kNames[] = {"QSG_RENDER_LOOP", "QT_QPA_PLATFORM",  "DISPLAY",
                                           "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(RenderLoop, IsTheUiThreadsUnderX11AndLeftAloneOtherwise) {
  struct Case {
    const char* name;
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> display;   // DISPLAY
    std::optional<std::string> wayland;   // WAYLAND_DISPLAY (no compositor listens there)
    std::optional<std::string> set;       // QSG_RENDER_LOOP before
    std::optional<std::string> expected;  // QSG_RENDER_LOOP after
  };
  const Case cases[] = {
      {"X11", std::nullopt, ":99999", std::nullopt, std::nullopt, "basic"},
      {"X11 named", "xcb", ":99999", std::nullopt, std::nullopt, "basic"},
      {"Wayland unreachable, then X11", std::nullopt, ":99999", "wayland-99", std::nullopt, "basic"},
      {"offscreen", "offscreen", ":99999", std::nullopt, std::nullopt, std::nullopt},
      {"no display at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"set by the user", std::nullopt, ":99999", std::nullopt, "threaded", "threaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment environment;
    if (c.platform) ::setenv("QT_QPA_PLATFORM", c.platform->c_str(), 1);
    if (c.display) ::setenv("DISPLAY", c.display->c_str(), 1);
    if (c.wayland) ::setenv("WAYLAND_DISPLAY", c.wayland->c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    if (c.set) ::setenv("QSG_RENDER_LOOP", c.set->c_str(), 1);
    prepare_render_loop();
    const char* after = std::getenv("QSG_RENDER_LOOP");
    EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace ui
