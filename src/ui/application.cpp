#include "ui/application.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdlib>
#include <string>

#include "ui/platform_check.h"

namespace ui {

namespace {

// Platforms without a GPU context draw the scene in software.
bool needs_software_rendering(const QString& platform) {
  return platform == QLatin1StringView("offscreen") || platform == QLatin1StringView("minimal") ||
         platform == QLatin1StringView("vnc") || platform == QLatin1StringView("linuxfb");
}

// The scene graph takes its backend once per process, before the first window is made.
void choose_renderer(const QGuiApplication& app) {
  static bool chosen = false;
  if (chosen) {
    return;
  }
  chosen = true;
  if (std::getenv("QT_QUICK_BACKEND") == nullptr && needs_software_rendering(app.platformName())) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
}

}  // namespace

// Under X11, Qt Quick draws on a render thread of its own. When the display goes away, that thread
// meets the broken connection as well and ends the process with exit() (the X client library's I/O
// error handler), while the UI thread's event loop does the same: two threads would run the exit
// handlers at once. Drawing on the UI thread leaves one thread that talks to the X server. Qt Quick
// reads the variable when it makes its first window; one the user set is kept.
//
// The X server is taken as reachable here, without connecting to it: a connection left at once makes
// a server without other clients reset, and Qt's own connection, coming while it does, fails. At
// worst, with an X server named but unreachable and a later platform used, that one draws on the UI
// thread too.
void prepare_render_loop() {
  if (std::getenv("QSG_RENDER_LOOP") != nullptr) return;
  PlatformProbes probes = PlatformProbes::system();
  probes.x11_connects = [](const std::string&) { return true; };
  const auto platform = choose_platform(PlatformEnvironment::from_process(), probes);
  if (platform.ok() && platform->substr(0, platform->find(':')) == "xcb") ::setenv("QSG_RENDER_LOOP", "basic", 0);
}

core::Result<QGuiApplication*> ensure_application() {
  if (QCoreApplication::instance() != nullptr) {
    auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (existing == nullptr) {
      return core::AppError::msg("The process already has an application object without a user interface");
    }
    choose_renderer(*existing);
    return existing;
  }

  auto platform = choose_platform(PlatformEnvironment::from_process(), PlatformProbes::system());
  if (!platform.ok()) {
    return std::move(platform).error();
  }

  // Qt keeps pointers to the arguments for the life of the application object. The checked platform
  // is passed explicitly, so Qt loads exactly the one that was found usable.
  static std::string program = "velko-time-terminal";
  static std::string platform_option = "-platform";
  static std::string platform_name;
  static char* arguments[] = {program.data(), platform_option.data(), nullptr, nullptr};
  static int argument_count = 3;
  platform_name = platform.value();
  arguments[2] = platform_name.data();

  auto* app = new QGuiApplication(argument_count, arguments);  // lives until the process ends
  choose_renderer(*app);
  return app;
}

}  // namespace ui
