// Without a usable display the window is not made and an error comes back; Qt never gets the chance
// to abort the process, and no application object is left behind.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_window.h"

namespace ui {
namespace {

bool has_drm_card() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("card", 0) == 0) return true;
  }
  return false;
}

TEST(NoDisplayTest, AnUnusablePlatformIsAnErrorBeforeQtStarts) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, std::string>> set;
    std::string causes;  // the report after the message
    bool needs_no_drm = false;
  };
  const std::string runtime = "/nonexistent/run/user/0";
  const Case cases[] = {
      {"nothing announced", {}, "\n    xcb: DISPLAY is not set"},
      {"X11 display that cannot be opened",
       {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":93"}},
       "\n    xcb: could not connect to display :93"},
      {"Wayland socket that does not exist",
       {{"WAYLAND_DISPLAY", "no-compositor-here"}, {"XDG_RUNTIME_DIR", runtime}},
       "\n    0: wayland: could not connect to the compositor at " + runtime + "/no-compositor-here" +
           "\n    1: xcb: DISPLAY is not set"},
      {"eglfs without a DRM device",
       {{"QT_QPA_PLATFORM", "eglfs"}},
       "\n    eglfs: no DRM device found in /dev/dri",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_no_drm && has_drm_card()) {
      continue;  // this machine has the device the row is about
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE",
                             "XDG_RUNTIME_DIR", "QT_QPA_EGLFS_INTEGRATION"}) {
      unsetenv(name);
    }
    for (const auto& [name, value] : c.set) {
      setenv(name, value.c_str(), 1);
    }
    const auto window = MainWindow::create();
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error().report(), "No display is available for the user interface\n\nCaused by:" + c.causes);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

}  // namespace
}  // namespace ui
