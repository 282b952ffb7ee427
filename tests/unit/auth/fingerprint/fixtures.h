#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "auth/fingerprint/sensor_port.h"
#include "auth/fingerprint/worker.h"
#include "core/logging.h"
#include "r503/simulator.h"

namespace fp_test {

using namespace std::chrono_literals;
using auth::fingerprint::testing::Bytes;
using auth::fingerprint::testing::R503Simulator;
using auth::fingerprint::testing::RawReply;
using core::log::Level;

inline const std::string kTarget = "velko_time_terminal_client::auth::fingerprint";

// Shows the DEBUG lines of the sensor code while alive.
class DebugLines {
 public:
  DebugLines() { core::log::get(kTarget)->set_level(spdlog::level::debug); }
  ~DebugLines() { core::log::get(kTarget)->set_level(spdlog::level::info); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
};

// Short waits so that a whole opening, enrolment or detection takes well under a second. The
// warm-up ends as soon as the simulator's 12-byte answer is in; its limit stays generous so that
// on a loaded machine a late answer to the probe cannot arrive after the opening and be taken
// for the answer to a test's first command.
inline auth::fingerprint::PortTiming fast_port() {
  auth::fingerprint::PortTiming t;
  t.settle = 5ms;
  t.reply_limit = 2000ms;
  return t;
}

inline auth::fingerprint::WorkerTiming fast_worker() {
  auth::fingerprint::WorkerTiming t;
  t.port = fast_port();
  t.soft_reset = {5ms, 20ms};
  t.check_retry = 20ms;
  t.idle_poll = 10ms;
  t.wakeup_poll = 10ms;
  t.cycle_pause = 10ms;
  t.search_error_hold = 10ms;
  t.no_match_removal = 150ms;
  t.no_match_hold = 10ms;
  t.match_removal = 150ms;
  t.match_hold = 10ms;
  t.finger_poll = 5ms;
  t.finger_limit = 300ms;
  t.lift_limit = 200ms;
  t.lift_hold = 10ms;
  t.stored_hold = 10ms;
  return t;
}

// Opens the simulator's line with short warm-up waits.
inline auth::fingerprint::SensorPort open_fast(const R503Simulator& sim) {
  auto port = auth::fingerprint::open_sensor_port(sim.slave_path(), 57600, fast_port());
  if (!port.ok()) {
    ADD_FAILURE() << port.error().plain();
    std::abort();
  }
  return std::move(port).value();
}

// Number of open descriptors of this process.
inline std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
  }
  return n;
}

// Polls `condition` every few milliseconds for up to `limit`.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 3000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

inline bool has_message(const core::log::Capture& capture, Level level, const std::string& text) {
  const auto msgs = capture.messages(level, kTarget);
  return std::find(msgs.begin(), msgs.end(), text) != msgs.end();
}

}  // namespace fp_test
