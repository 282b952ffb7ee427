/*
 * Builds the card reader in stages: first the SPI device, then the GPIO line for its reset, then
 * the chip's own initialisation. A stage that fails returns its error at once, and init_nfc_reader
 * turns that error into a log line and a null pointer, so start-up only has to test for null.
 */
#include "auth/nfc/reader.h"

#include <string>

#include "core/logging.h"

namespace auth::nfc {

std::filesystem::path spidev_path(std::uint8_t bus, std::uint8_t chip_select) {
  // Bus 1 with chip select 0 gives "/dev/spidev1.0", while bus 2 with chip select 1 gives
  // "/dev/spidev0.1".
  return "/dev/spidev" + std::to_string(bus == 1 ? 1 : 0) + "." + std::to_string(chip_select == 1 ? 1 : 0);
}

core::Result<std::unique_ptr<Mfrc522>> open_mfrc522(const config::HardwareSettings& hardware,
                                                    const NfcDevices& devices) {
  hardware::SpiConfig spi_config;
  spi_config.mode = 0;
  spi_config.bits_per_word = 8;
  spi_config.speed_hz = hardware.nfc_spi_speed;
  auto spi = devices.open_spi(spidev_path(hardware.nfc_spi_bus, hardware.nfc_spi_cs), spi_config);
  if (!spi) return std::move(spi).error();

  auto gpio = devices.open_gpio();
  if (!gpio) return std::move(gpio).error();
  // The line keeps the GPIO access open for as long as the reader holds it.
  auto reset = (*gpio)->output(hardware.nfc_rst_pin, hardware::Level::high);
  if (!reset) return std::move(reset).error();

  auto reader = std::make_unique<Mfrc522>(std::move(*spi), std::move(*reset), devices.sleep);
  // The early return destroys the reader, and with it the SPI bus and reset line it was given.
  if (auto st = reader->init(); !st) return std::move(st).error();
  return reader;
}

std::unique_ptr<Mfrc522> init_nfc_reader(const config::Settings& settings, const NfcDevices& devices) {
  if (!settings.auth.nfc_enabled) return nullptr;
  auto log = core::log::module("auth");
  auto reader = open_mfrc522(settings.hardware, devices);
  if (!reader) {
    log->error("Failed to initialize NFC reader: {}", reader.error().plain());
    return nullptr;
  }
  log->info("NFC reader initialized");
  return std::move(*reader);
}

}  // namespace auth::nfc
