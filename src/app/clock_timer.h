#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "ui/post.h"

class QTimer;

namespace app {

// Local time as "%H:%M" and date as "%d.%m.%Y".
std::string clock_time_text(std::time_t when);
std::string clock_date_text(std::time_t when);

// Writes the local time and date into the window's globals every second, the first time one
// second after the start, until released. Made and released on the UI thread.
class ClockTimer {
 public:
  explicit ClockTimer(ui::WeakWindow window);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

 private:
  std::unique_ptr<QTimer> timer_;
};

// One tick: nothing when the window is gone or the handle belongs to another thread.
void update_clock(const ui::WeakWindow& window);

}  // namespace app
