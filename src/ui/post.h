#pragma once

#include <functional>
#include <memory>

// The hand-over of work to the UI thread. Free of Qt types, so code on other threads only needs a
// copy of the window handle.
namespace ui {

class MainWindow;

namespace detail {
struct WindowAnchor;
}  // namespace detail

// A handle to the main window that does not keep it alive. Copies may travel to any thread.
class WeakWindow {
 public:
  WeakWindow() = default;

  // The window, when asked on the UI thread while the window exists; nullptr otherwise.
  MainWindow* lock() const;

 private:
  friend class MainWindow;
  friend bool post(const WeakWindow& window, std::function<void(MainWindow&)> job);
  explicit WeakWindow(std::shared_ptr<detail::WindowAnchor> anchor) : anchor_(std::move(anchor)) {}

  std::shared_ptr<detail::WindowAnchor> anchor_;
};

// Queues `job` to run once on the UI thread, after the jobs queued before it, with the window.
// Callable from any thread. Returns false, dropping the job, when the window is gone (or the handle
// is empty). A job whose window goes away before its turn is dropped without running.
bool post(const WeakWindow& window, std::function<void(MainWindow&)> job);

}  // namespace ui
