// How Qt Quick draws, chosen through the environment before the program starts its threads: on the
// UI thread where the platform in use would be X11, as Qt chooses otherwise, and as the user says
// where the variable is set.
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/application.h"
#include "x11/virtual_display.h"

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
  static constexpr const char* kNames[] = {"QSG_RENDER_LOOP", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                           "XDG_SESSION_TYPE"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(RenderLoop, IsTheUiThreadsUnderX11AndLeftAloneOtherwise) {
  auto display = x11_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.ok()) << display.error().plain();
  struct Case {
    const char* name;
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> display;   // DISPLAY
    std::optional<std::string> set;       // QSG_RENDER_LOOP before
    std::optional<std::string> expected;  // QSG_RENDER_LOOP after
  };
  const Case cases[] = {
      {"X11", std::nullopt, display->name(), std::nullopt, "basic"},
      {"X11 named", "xcb", display->name(), std::nullopt, "basic"},
      {"offscreen", "offscreen", display->name(), std::nullopt, std::nullopt},
      {"no display reachable", std::nullopt, ":99999", std::nullopt, std::nullopt},
      {"set by the user", std::nullopt, display->name(), "threaded", "threaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment environment;
    if (c.platform) ::setenv("QT_QPA_PLATFORM", c.platform->c_str(), 1);
    if (c.display) ::setenv("DISPLAY", c.display->c_str(), 1);
    if (c.set) ::setenv("QSG_RENDER_LOOP", c.set->c_str(), 1);
    prepare_render_loop();
    const char* after = std::getenv("QSG_RENDER_LOOP");
    EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace ui
