#include "ui/post.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

#include "ui/window_anchor.h"

namespace ui {

MainWindow* WeakWindow::lock() const {
  if (!anchor_) {
    return nullptr;
  }
  const std::lock_guard guard(anchor_->mutex);
  if (std::this_thread::get_id() != anchor_->ui_thread) {
    return nullptr;
  }
  return anchor_->window;
}

bool post(const WeakWindow& window, std::function<void(MainWindow&)> job) {
  const auto& anchor = window.anchor_;
  if (!anchor || !job) {
    return false;
  }
  const std::lock_guard guard(anchor->mutex);
  if (anchor->context == nullptr) {
    return false;
  }
  // Posting only queues an event; the context cannot be deleted meanwhile because the window clears
  // it under this mutex first. Qt discards the event if the context is deleted before its turn.
  return QMetaObject::invokeMethod(
      anchor->context,
      [anchor, job = std::move(job)] {
        MainWindow* target = nullptr;
        {
          const std::lock_guard inner(anchor->mutex);
          target = anchor->window;
        }
        if (target != nullptr) {
          job(*target);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace ui
