/*
 * Keeps the time and date in the window current through a Qt timer that calls update_clock once a
 * second.
 */
#include "app/clock_timer.h"

#include <ctime>

#include <QString>
#include <QTimer>

#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {
namespace {

std::string format_local(std::time_t when, const char* format) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  // When the text does not fit, strftime returns 0 and the result is an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string clock_time_text(std::time_t when) {
  return format_local(when, "%H:%M");
}
std::string clock_date_text(std::time_t when) {
  return format_local(when, "%d.%m.%Y");
}

void update_clock(const ui::WeakWindow& window) {
  ui::MainWindow* w = window.lock();
  if (w == nullptr) return;
  // Read once for both texts; two reads around midnight could pair 23:59 with the next day's date.
  const std::time_t now = std::time(nullptr);
  w->app_state_global()->set_clock_time(QString::fromStdString(clock_time_text(now)));
  w->app_state_global()->set_clock_date(QString::fromStdString(clock_date_text(now)));
}

ClockTimer::ClockTimer(ui::WeakWindow window) : timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(1000);
  QObject::connect(timer_.get(), &QTimer::timeout, [window = std::move(window)] { update_clock(window); });
  timer_->start();
}

// Defined here because deleting the QTimer needs its full type, which the header only declares.
ClockTimer::~ClockTimer() = default;

}  // namespace app
