// The whole program against a server that closes connections idle for 2 s, 50 ms away: bookings
// tapped just around that time after the card's identification all go out once and are booked
// online, none is queued for the replay. Runs the terminal built with simulated devices, driven by
// cards on its reader and touches on its window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "delay_proxy/delay_proxy.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "support/fake_server/fake_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDelay = 50ms;  // each way
constexpr int kBookings = 40;
const std::string kRecorded = "INFO velko_time_terminal_client::api::client: Time action 'start' recorded for user 1";

// When the server answered each identification and when each booking reached it.
class Timeline {
 public:
  void identified() { note(identified_); }
  void booked() { note(booked_); }

  // The time of the n-th event (from 1), once it happened within `timeout`.
  std::optional<Clock::time_point> identification(std::size_t n, std::chrono::milliseconds timeout) {
    return wait(identified_, n, timeout);
  }
  // The first booking that reached the server at or after `since`. (A replay of a queued booking
  // looks the same; with nothing queued there is none.)
  std::optional<Clock::time_point> booking_since(Clock::time_point since) {
    std::lock_guard lock(mutex_);
    for (const auto at : booked_) {
      if (at >= since) return at;
    }
    return std::nullopt;
  }
  std::size_t bookings() {
    std::lock_guard lock(mutex_);
    return booked_.size();
  }

 private:
  void note(std::vector<Clock::time_point>& events) {
    {
      std::lock_guard lock(mutex_);
      events.push_back(Clock::now());
    }
    changed_.notify_all();
  }
  std::optional<Clock::time_point> wait(std::vector<Clock::time_point>& events, std::size_t n,
                                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return events.size() >= n; })) return std::nullopt;
    return events[n - 1];
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> identified_;
  std::vector<Clock::time_point> booked_;
};

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(KeptAliveConnection, BookingsAroundTheServersKeepAliveTimeOutAreAllBookedOnline) {
  if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
  e2e::Sandbox sandbox("booking");
  Timeline timeline;
  // Closes a connection idle for 2 s, as the loopback server always does.
  fake_server::FakeServer server;
  server.set_handler([&](const fake_server::RecordedRequest& request) {
    if (request.path == "/api/time-terminal/identify") {
      timeline.identified();
      return fake_server::Reply::json(200, R"({"data":{"user":{"id":1,"name":"Anna Becker"},"status":"stopped"}})");
    }
    if (request.path == "/api/time-terminal/start") {
      timeline.booked();
      return fake_server::Reply::json(200, R"({"success":true})");
    }
    if (request.path == "/api/time-terminal/sync") {
      return fake_server::Reply::json(200, R"({"data":{"users":[],"synced_at":"2024-01-01T00:00:00Z"}})");
    }
    return fake_server::Reply::json(200, "{}");
  });
  delay_proxy::DelayProxy proxy(server.port(), kDelay);
  sandbox.write_config(
      "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
      "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n[api]\nbase_url = \"" +
      proxy.base_url() + "\"\napi_key = \"dev-key\"\n[hardware]\n[auth]\nfingerprint_enabled = false\n[ui]\n");
  const fs::path cards = sandbox.root() / "cards";
  const fs::path touches = sandbox.root() / "touches";
  auto started = e2e::RunningProgram::start(
      e2e::simulated_devices_path(), {},
      sandbox.environment({"QT_QPA_PLATFORM=offscreen", "SIM_HARDWARE_ROOT=" + (sandbox.root() / "board").string(),
                           "SIM_NFC_CONTROL=" + cards.string(), "SIM_UI_CONTROL=" + touches.string()}),
      sandbox.work().string());
  ASSERT_TRUE(started.ok()) << started.error().plain();
  e2e::RunningProgram& terminal = *started;
  ASSERT_TRUE(terminal.wait_for_line("\u2705 Time Terminal ready!", 20s)) << e2e::dump(terminal);

  // From writing a tap to its booking leaving the terminal; learnt from the bookings so far.
  Clock::duration tap_latency = 120ms;
  std::vector<double> gaps;
  for (int i = 0; i < kBookings; ++i) {
    SCOPED_TRACE(i);
    // Spread over 1.90-2.10 s in an order that mixes early and late taps.
    const double fraction = std::fmod(0.6180339887 * (i + 1), 1.0);
    const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.90 + 0.20 * fraction));

    std::ofstream(cards, std::ios::app) << "place " << (i % 2 == 0 ? "04A1B2C3" : "11223344") << "\n";
    const auto answered = timeline.identification(static_cast<std::size_t>(i) + 1, 10s);
    ASSERT_TRUE(answered) << e2e::dump(terminal);
    // The terminal has the answer one delay later; the booking is to leave `gap` after that.
    const Clock::time_point leave_at = *answered + kDelay + gap;
    std::this_thread::sleep_until(leave_at - tap_latency);
    const Clock::time_point tapped = Clock::now();
    std::ofstream(touches, std::ios::app) << "tap clock_in_tile\n";

    // The outcome is in the log before the next card comes.
    bool logged = false;
    while (!logged) {
      const auto line = terminal.wait_for_line("velko_time_terminal_client::api::client: ", 15s);
      ASSERT_TRUE(line) << e2e::dump(terminal);
      logged = line->find("Time action 'start'") != std::string::npos || line->find("queued") != std::string::npos;
    }
    // A booking that failed on its way never reached the server.
    if (const auto arrived = timeline.booking_since(tapped)) {
      const Clock::time_point left = *arrived - kDelay;
      gaps.push_back(seconds(left - (*answered + kDelay)));
      tap_latency = std::clamp<Clock::duration>((tap_latency * 3 + (left - tapped)) / 4, 0ms, 500ms);
    }
  }
  // A queued booking would come again with the replay, once a minute: the POSTs count each once.
  std::size_t recorded = 0;
  std::size_t queued = 0;
  for (const auto& line : terminal.lines()) {
    if (line == kRecorded) ++recorded;
    if (line.find("queued for offline sync") != std::string::npos) ++queued;
  }
  ASSERT_FALSE(gaps.empty());
  const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
  const auto in_window = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g >= 1.90 && g <= 2.10; });
  RecordProperty("bookings", kBookings);
  RecordProperty("booked_online", static_cast<int>(recorded));
  RecordProperty("queued", static_cast<int>(queued));
  RecordProperty("posts", static_cast<int>(timeline.bookings()));
  RecordProperty("gap_seconds", std::to_string(*low) + " to " + std::to_string(*high));
  RecordProperty("gaps_within_1.90_to_2.10", static_cast<int>(in_window));
  std::printf("bookings %d: %zu booked online, %zu queued, %zu POSTs; gaps %.3f-%.3f s, %ld within 1.90-2.10 s\n",
              kBookings, recorded, queued, timeline.bookings(), *low, *high, static_cast<long>(in_window));
  EXPECT_EQ(recorded, static_cast<std::size_t>(kBookings)) << e2e::dump(terminal);
  EXPECT_EQ(queued, 0u) << e2e::dump(terminal);
  EXPECT_EQ(timeline.bookings(), static_cast<std::size_t>(kBookings));

  ASSERT_TRUE(terminal.kill(SIGTERM));
  EXPECT_TRUE(terminal.wait(5s).has_value());
}

}  // namespace
