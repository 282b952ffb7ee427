#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "auth/fingerprint/sensor_port.h"
#include "core/result.h"

namespace auth::fingerprint {

// The sensor library holds templates in slots 0 to 199.
inline constexpr std::uint16_t kLibrarySize = 200;

// Each operation issues one command (time-out 500 or 1000 ms) and maps the confirmation code to
// success or a plain English text; transport errors pass through unchanged. Nothing is retried
// and nothing is logged here.
core::Status check_sensor(SensorPort& port);
// True when a finger lies on the sensor.
core::Result<bool> capture_image(SensorPort& port);
core::Status image_to_template(SensorPort& port, std::uint8_t buffer);
core::Status create_model(SensorPort& port);
core::Status store_template(SensorPort& port, std::uint16_t slot);
core::Status delete_template(SensorPort& port, std::uint16_t slot);
core::Status empty_library(SensorPort& port);
core::Result<std::uint16_t> template_count(SensorPort& port);

// Searches the whole library with character buffer 1: the slot found, or nothing when the
// finger is not in the library.
core::Result<std::optional<std::uint16_t>> search_library(SensorPort& port);

// The four light settings.
core::Status led_off(SensorPort& port);
core::Status led_breathing(SensorPort& port);
core::Status led_flash_red(SensorPort& port);
core::Status led_steady_blue(SensorPort& port);

// The waits of a soft reset; tests shorten them.
struct SoftResetTiming {
  std::chrono::milliseconds restart{1500};  // the sensor reboots
  std::chrono::milliseconds drain{200};     // for whatever it says after the reboot
};

// Restarts the sensor with its own exchange: flush, write SoftRst, wait, drain briefly. The reply
// is not examined; only a failed write is an error.
core::Status soft_reset(int fd, const SoftResetTiming& timing = {}, std::stop_token stop = {});

// How a finger wait polls. `stop` (if set) is asked before every capture; when it says true the
// wait ends at once with the error "Wait interrupted".
struct FingerPoll {
  std::chrono::milliseconds interval{100};
  std::function<bool()> stop;
};

inline constexpr const char* kWaitInterrupted = "Wait interrupted";

// Polls for a finger: true when one is seen, false when `limit` has passed without one; a capture
// error ends the wait with that error.
core::Result<bool> wait_for_finger(SensorPort& port, std::chrono::milliseconds limit = std::chrono::seconds(10),
                                   const FingerPoll& poll = {});

// Polls until the finger is lifted; "Timeout waiting for finger removal" after `limit`. A failing
// capture counts as a lifted finger.
core::Status wait_for_finger_removal(SensorPort& port, std::chrono::milliseconds limit, const FingerPoll& poll = {});

}  // namespace auth::fingerprint
