#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "auth/nfc/mfrc522.h"
#include "config/settings.h"
#include "core/result.h"
#include "hardware/gpio.h"
#include "hardware/sleeper.h"
#include "hardware/spi.h"

namespace auth::nfc {

// How the reader reaches its devices; the defaults are the real ones (tests pass a register model
// and a fake GPIO board).
struct NfcDevices {
  std::function<core::Result<std::unique_ptr<hardware::SpiBus>>(const std::filesystem::path&,
                                                                const hardware::SpiConfig&)>
      open_spi = hardware::open_spidev;
  std::function<core::Result<std::unique_ptr<hardware::GpioController>>()> open_gpio = [] {
    return hardware::open_gpio();
  };
  hardware::Sleeper sleep = hardware::real_sleeper();
};

// "/dev/spidev{bus}.{cs}": only bus 1 and chip select 1 are taken as given, anything else is 0.
std::filesystem::path spidev_path(std::uint8_t bus, std::uint8_t chip_select);

// Opens the SPI device (mode 0, 8 bits, the configured clock) and the reset pin, then initialises
// the chip. What was opened is released again on failure.
core::Result<std::unique_ptr<Mfrc522>> open_mfrc522(const config::HardwareSettings& hardware,
                                                    const NfcDevices& devices = {});

// The reader for start-up: null when NFC is disabled (nothing logged) or the reader cannot be
// opened (ERROR "Failed to initialize NFC reader: {}"); INFO "NFC reader initialized" on success.
// Never fails start-up.
std::unique_ptr<Mfrc522> init_nfc_reader(const config::Settings& settings, const NfcDevices& devices = {});

}  // namespace auth::nfc
