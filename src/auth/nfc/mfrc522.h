#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "auth/nfc/mfrc522_error.h"
#include "core/result.h"
#include "hardware/gpio.h"
#include "hardware/sleeper.h"
#include "hardware/spi.h"

namespace auth::nfc {

// What a card answered: the bytes and how many bits of the last byte are valid (1 to 8).
struct Received {
  std::vector<std::uint8_t> bytes;
  std::uint8_t valid_bits = 8;
};

// An open MFRC522 reader: the SPI device and the reset line, both owned. Used by one thread at a
// time; every operation is a fixed sequence of register accesses, each one SPI operation.
class Mfrc522 {
 public:
  Mfrc522(std::unique_ptr<hardware::SpiBus> spi, std::unique_ptr<hardware::GpioOutput> reset,
          hardware::Sleeper sleep = hardware::real_sleeper());
  Mfrc522(const Mfrc522&) = delete;
  Mfrc522& operator=(const Mfrc522&) = delete;

  // Resets and configures the chip, switches the antenna on and checks the version.
  core::Status init();

  // Drives the reset line low for 50 ms, then high for 50 ms.
  core::Status hardware_reset();

  // Sends `data` to the card (`last_bits` of the last byte, 0 for all eight) and returns the answer.
  Mfrc522Result<Received> transceive(std::span<const std::uint8_t> data, std::uint8_t last_bits);

  // CRC_A of `data` computed by the chip: {low, high}.
  Mfrc522Result<std::array<std::uint8_t, 2>> calculate_crc(std::span<const std::uint8_t> data);

  core::Status write_register(std::uint8_t reg, std::uint8_t value);

 private:
  core::Result<std::uint8_t> read_register(std::uint8_t reg);
  core::Status set_register_bits(std::uint8_t reg, std::uint8_t mask);
  core::Status clear_register_bits(std::uint8_t reg, std::uint8_t mask);
  core::Status write_fifo(std::span<const std::uint8_t> bytes);
  core::Result<std::vector<std::uint8_t>> read_fifo(std::size_t count);
  Mfrc522Result<Received> complete_transceive();

  std::unique_ptr<hardware::SpiBus> spi_;
  std::unique_ptr<hardware::GpioOutput> reset_;
  hardware::Sleeper sleep_;
};

}  // namespace auth::nfc
