/*
 * Checks the clock texts against fixed instants under a pinned time zone, and the timer that
 * writes the clock into the UI's global state. The timer tests run on the Qt event loop, so they
 * process events themselves while they wait. They also cover what happens once the timer is
 * released or its window is gone.
 */
#include "app/clock_timer.h"

#include <cstdlib>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace {

class ClockText : public ::testing::Test {
 protected:
  // `tzset` makes the C library read the changed variable. In a POSIX rule the offset is what is
  // added to local time to reach UTC, so -1 means UTC+1.
  void SetUp() override {
    // A POSIX rule for Central European time, so the test needs no time-zone database.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(ClockText, LocalTimeAndDateInTheTerminalsForm) {
  struct Case {
    std::time_t when;
    const char* time;
    const char* date;
  } cases[] = {
      {0, "01:00", "01.01.1970"},
      {1'700'000'000, "23:13", "14.11.2023"},  // winter time, UTC+1
      {1'720'000'000, "11:46", "03.07.2024"},  // summer time, UTC+2
      {1'704'063'599, "23:59", "31.12.2023"},
  };
  // The last case is 23:59:59 local time, so seconds are dropped, not rounded into the new year.
  for (const auto& c : cases) {
    EXPECT_EQ(app::clock_time_text(c.when), c.time) << c.when;
    EXPECT_EQ(app::clock_date_text(c.when), c.date) << c.when;
  }
}

TEST(ClockTimer, WritesTheGlobalsEverySecondUntilReleased) {
  auto harness = ui::testing::Harness::start();
  ASSERT_TRUE(harness);
  auto* state = harness->main().app_state_global();
  const QString initial = state->clock_date();
  {
    app::ClockTimer timer(harness->main().as_weak());
    QElapsedTimer waited;
    waited.start();
    // Nothing before the first period has passed.
    QCoreApplication::processEvents();
    EXPECT_EQ(state->clock_date(), initial);
    while (state->clock_date() == initial && waited.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(waited.elapsed(), 900);
  }
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(state->clock_date().toStdString(), app::clock_date_text(now));
  // Putting the old text back makes any further write visible; 1200 ms is longer than one period.
  state->set_clock_date(initial);
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(state->clock_date(), initial);  // the released timer writes nothing more
}

TEST(ClockTimer, ATickAfterTheWindowIsGoneDoesNothing) {
  ui::WeakWindow weak;
  {
    auto harness = ui::testing::Harness::start();
    ASSERT_TRUE(harness);
    weak = harness->main().as_weak();
  }
  app::update_clock(weak);  // must neither crash nor touch freed memory
  EXPECT_EQ(weak.lock(), nullptr);
}

}  // namespace
