#pragma once

#include <memory>

#include "core/result.h"
#include "ui/post.h"

class QObject;
class QQmlApplicationEngine;
class QQuickWindow;

namespace ui {

class AppState;
class KeyboardGlobal;
class Palette;
class TranslationGlobal;
class WidgetStyle;

namespace detail {
struct WindowAnchor;
}  // namespace detail

// The terminal's one window (1024 x 600, frameless, "Time Terminal") with the UI globals through which
// the program drives it. Made, run and destroyed on the main thread; everything else hands work over
// with ui::post.
class MainWindow {
 public:
  // Makes the globals at their defaults, loads the interface and creates the platform window
  // (hidden). Fails, without aborting, when no display can be used or the interface does not load.
  static core::Result<std::unique_ptr<MainWindow>> create();

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window, runs the event loop until the window is closed or the loop is told to quit,
  // then hides the window. May be called again; it repeats all three steps with the same window.
  core::Status run();

  // The platform window: the target of synthesised key events (see ui::deliver_key).
  QQuickWindow* window() const;

  AppState* app_state_global() const;
  KeyboardGlobal* keyboard_global() const;
  TranslationGlobal* translation_global() const;
  Palette* palette_global() const;
  WidgetStyle* widget_style_global() const;

  // The engine that runs the window's QML (tests create components in it).
  QQmlApplicationEngine* engine() const;

  // A handle that does not keep the window alive, for ui::post.
  WeakWindow as_weak() const;

 private:
  MainWindow();
  core::Status load();

  std::shared_ptr<detail::WindowAnchor> anchor_;
  std::unique_ptr<QObject> job_context_;
  std::unique_ptr<AppState> app_state_;
  std::unique_ptr<Palette> palette_;
  std::unique_ptr<TranslationGlobal> translation_;
  std::unique_ptr<KeyboardGlobal> keyboard_;
  std::unique_ptr<WidgetStyle> widget_style_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;  // owned by the engine
};

}  // namespace ui
