#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hardware {

// How a device thread waits. Real code sleeps; tests pass a function that only records the wait
// (or advances a simulated device), so timing-heavy sequences run instantly.
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

inline Sleeper real_sleeper() {
  return [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

}  // namespace hardware
