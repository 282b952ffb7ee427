#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "core/result.h"

namespace hardware {

// A device on an SPI bus. Each call is one bus operation with chip select held for its length.
class SpiBus {
 public:
  virtual ~SpiBus() = default;
  // Writes the bytes, discarding what comes back.
  virtual core::Status write(std::span<const std::uint8_t> bytes) = 0;
  // Full-duplex: sends `tx` and fills `rx` (same length) with the bytes clocked in meanwhile.
  virtual core::Status transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) = 0;
};

struct SpiConfig {
  std::uint8_t mode = 0;  // 0..3 (clock polarity and phase)
  std::uint8_t bits_per_word = 8;
  std::uint32_t speed_hz = 1000000;
};

// Opens a spidev character device for reading and writing and configures it. An error names the
// step, the device and the system's own text ("Cannot open /dev/spidev0.0: No such file or
// directory (os error 2)").
core::Result<std::unique_ptr<SpiBus>> open_spidev(const std::filesystem::path& path, const SpiConfig& config);

}  // namespace hardware
