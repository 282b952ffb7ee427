#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace auth::fingerprint {

// One open connection to the sensor: the non-blocking descriptor of the serial device and the
// bytes received and not yet consumed. Owned by one thread at a time; destroying it closes the
// descriptor.
class SensorPort {
 public:
  explicit SensorPort(int fd);  // takes ownership of `fd`
  SensorPort(SensorPort&& other) noexcept = default;
  SensorPort& operator=(SensorPort&& other) noexcept = default;

  int fd() const { return fd_.get(); }
  std::vector<std::uint8_t>& rx_buffer() { return rx_buffer_; }
  const std::vector<std::uint8_t>& rx_buffer() const { return rx_buffer_; }

 private:
  core::UniqueFd fd_;
  std::vector<std::uint8_t> rx_buffer_;
};

// The waits of opening a port. The defaults are the device's; tests shorten them.
struct PortTiming {
  std::chrono::milliseconds settle{100};        // after flushing, before draining the line
  std::chrono::milliseconds reply_limit{1000};  // for the answer to the warm-up probe
  // Bound of the drain: a line that keeps delivering bytes must not hold the opening forever.
  std::chrono::milliseconds drain_limit{500};
  std::size_t drain_byte_limit = 4096;
};

// Opens the serial device in raw 8N1 mode at `baud` (9600, 19200, 38400, 57600 or 115200), makes
// it non-blocking and warms the line up. Errors are the plain texts of each step; a failure
// leaves nothing open.
core::Result<SensorPort> open_sensor_port(const std::string& path, std::uint32_t baud, const PortTiming& timing = {});

// Empties the line, sends one sensor check and logs whatever comes back without judging it.
// Fails only when the probe cannot be written ("Warmup write failed: {}").
core::Status warm_up(SensorPort& port, const PortTiming& timing = {});

}  // namespace auth::fingerprint
