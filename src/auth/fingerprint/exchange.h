#pragma once

#include <cstdint>
#include <span>

#include "auth/fingerprint/packet.h"
#include "auth/fingerprint/sensor_port.h"
#include "core/result.h"

namespace auth::fingerprint {

// One command exchange: writes the packet, then reads until a whole acknowledge is held, the
// line has gone quiet after some bytes (three empty reads in a row), or `timeout_ms` has passed.
// A confirmation code other than 0x00 is returned, not turned into an error; the errors are the
// transport texts ("Write failed: {}", "Read error: {}", "Failed to parse response",
// "Incomplete response: {} bytes: {}", "No response (timeout)"). The port stays usable.
core::Result<SensorResponse> send_command(SensorPort& port, std::uint8_t code, std::span<const std::uint8_t> params,
                                          std::uint64_t timeout_ms);

}  // namespace auth::fingerprint
