#pragma once

#include <mutex>
#include <thread>

class QObject;

namespace ui {

class MainWindow;

namespace detail {

// Shared by the window and every weak handle to it. The window clears both pointers, under the
// mutex, before it is destroyed; a job is only ever queued while they are set.
struct WindowAnchor {
  std::mutex mutex;
  QObject* context = nullptr;    // receives the queued jobs; lives on the UI thread
  MainWindow* window = nullptr;  // only dereferenced on the UI thread
  std::thread::id ui_thread;
};

}  // namespace detail
}  // namespace ui
