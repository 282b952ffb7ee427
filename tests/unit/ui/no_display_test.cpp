// Without a display the window is not made and an error comes back; Qt never gets the chance to
// abort the process, and no application object is left behind.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>

#include "ui/main_window.h"

namespace ui {
namespace {

void forget_displays() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("WAYLAND_SOCKET");
  unsetenv("XDG_SESSION_TYPE");
}

TEST(NoDisplayTest, TheDefaultPlatformWithoutDisplayIsAnError) {
  forget_displays();
  unsetenv("QT_QPA_PLATFORM");
  const auto window = MainWindow::create();
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error().message(), "No display is available for the user interface");
  EXPECT_EQ(window.error().report().find("DISPLAY is not set") != std::string::npos, true) << window.error().report();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(NoDisplayTest, AnX11DisplayThatCannotBeOpenedIsAnError) {
  forget_displays();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", ":93", 1);  // no X server listens there
  const auto window = MainWindow::create();
  ASSERT_FALSE(window.ok());
  EXPECT_NE(window.error().report().find("could not connect to display :93"), std::string::npos)
      << window.error().report();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
}  // namespace ui
