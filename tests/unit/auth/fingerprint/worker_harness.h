#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include "auth/fingerprint/worker.h"
#include "fixtures.h"
#include "gpio_fake/fake_gpio.h"

namespace fp_test {

namespace fp = auth::fingerprint;

// The worker body on a thread of the test, against the simulator, with a receiver that was
// subscribed before the thread started (so it sees every event, the start-up error included).
class WorkerHarness {
 public:
  WorkerHarness() = default;
  WorkerHarness(const WorkerHarness&) = delete;
  WorkerHarness& operator=(const WorkerHarness&) = delete;
  ~WorkerHarness() { stop(); }

  void start(fp::WorkerTiming timing = fast_worker(), std::optional<std::uint8_t> wakeup_pin = std::nullopt,
             std::optional<std::string> path = std::nullopt) {
    auto [tx, rx] = core::make_channel<fp::FingerprintCommand>();
    auto [events, receiver] = core::make_broadcast<fp::FingerprintEvent>(fp::kEventCapacity);
    commands = tx;
    handle.command_tx = std::move(tx);
    handle.event_tx = events;
    this->events = std::move(receiver);
    fp::WorkerOptions options;
    options.timing = timing;
    options.open_gpio = [board = board]() -> core::Result<std::unique_ptr<hardware::GpioController>> {
      return std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>(board));
    };
    thread = std::thread([path = path.value_or(sim.slave_path()), wakeup_pin, rx = std::move(rx),
                          events = std::move(events), paused = paused, options, stop = halt.get_token()]() mutable {
      fp::FingerprintWorker::run(path, 57600, wakeup_pin, std::move(rx), std::move(events), paused, options, stop);
    });
  }

  // Ends the worker (if it still runs) and waits for its thread.
  void stop() {
    if (!thread.joinable()) return;
    (void)commands.send(fp::Shutdown{});
    thread.join();
  }

  // Waits for the line "R503 fingerprint thread ready (...)" to have been written, i.e. for the
  // end of the start-up.
  bool wait_ready(const core::log::Capture& capture) {
    return eventually([&] {
      for (const auto& m : capture.messages(Level::info, kTarget)) {
        if (m.rfind("R503 fingerprint thread ready", 0) == 0) return true;
      }
      return false;
    });
  }

  // Events up to and including the first one for which `last` is true, or all that came within
  // `limit`.
  template <typename F>
  std::vector<fp::FingerprintEvent> events_until(F last, std::chrono::milliseconds limit = 5000ms) {
    std::vector<fp::FingerprintEvent> out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto got = events.recv_for(10ms);
      if (got.is_closed()) break;
      if (!got.has_value()) continue;
      out.push_back(got.value());
      if (last(out.back())) break;
    }
    return out;
  }

  std::vector<fp::FingerprintEvent> events_until_complete(std::chrono::milliseconds limit = 5000ms) {
    return events_until([](const fp::FingerprintEvent& e) { return std::holds_alternative<fp::EnrollComplete>(e); },
                        limit);
  }

  std::stop_source halt;  // the owner's stop request, as the program's end sends it
  R503Simulator sim;
  std::shared_ptr<hardware::testing::FakeGpioBoard> board = std::make_shared<hardware::testing::FakeGpioBoard>();
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  fp::CommandSender commands;
  fp::FingerprintWorker handle;  // for the handle's helpers; shares the channels above
  fp::EventReceiver events;
  std::thread thread;
};

// The steps of the EnrollProgress events, in order.
inline std::vector<int> progress_steps(const std::vector<fp::FingerprintEvent>& events) {
  std::vector<int> steps;
  for (const auto& e : events) {
    if (auto p = std::get_if<fp::EnrollProgress>(&e)) steps.push_back(p->step);
  }
  return steps;
}

inline std::vector<int> steps_up_to(int last) {
  std::vector<int> v;
  for (int i = 0; i <= last; ++i) v.push_back(i);
  return v;
}

// Finger 42 placed and lifted for `placements` placements (the last one without the lift).
inline std::vector<std::optional<std::uint32_t>> placements(int n, std::uint32_t finger = 42) {
  std::vector<std::optional<std::uint32_t>> script;
  for (int i = 0; i < n; ++i) {
    script.emplace_back(finger);
    if (i + 1 < n) script.emplace_back(std::nullopt);
  }
  return script;
}

}  // namespace fp_test
