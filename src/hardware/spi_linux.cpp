/*
 * Talks to an SPI device through Linux's spidev interface. Opening sets the mode, word size and
 * clock once and yields a bus object that owns the descriptor. After that each non-empty write or
 * transfer is a single system call, which keeps it one bus operation, and failures come back as
 * error values.
 */
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "core/fd.h"
#include "hardware/spi.h"

namespace hardware {
namespace {

class Spidev final : public SpiBus {
 public:
  Spidev(int fd, SpiConfig config) : fd_(fd), config_(config) {}

  core::Status write(std::span<const std::uint8_t> bytes) override {
    // Nothing to send counts as success, and the device is not touched.
    if (bytes.empty()) return {};
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) return core::AppError::from_errno("SPI write failed", errno);
    if (static_cast<std::size_t>(n) != bytes.size()) return core::AppError::msg("SPI write was cut short");
    return {};
  }

  core::Status transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) override {
    // The request carries one length for both directions, so a shorter rx would be written past
    // its end.
    if (tx.size() != rx.size()) return core::AppError::msg("SPI transfer with buffers of different length");
    if (tx.empty()) return {};
    // Zeroing the request leaves the options not set below, such as delays, at their defaults.
    spi_ioc_transfer tr{};
    tr.tx_buf = reinterpret_cast<std::uintptr_t>(tx.data());
    tr.rx_buf = reinterpret_cast<std::uintptr_t>(rx.data());
    tr.len = static_cast<std::uint32_t>(tx.size());
    tr.speed_hz = config_.speed_hz;
    tr.bits_per_word = config_.bits_per_word;
    // Success returns the number of bytes transferred, so only a negative result is an error.
    if (::ioctl(fd_.get(), SPI_IOC_MESSAGE(1), &tr) < 0)
      return core::AppError::from_errno("SPI transfer failed", errno);
    return {};
  }

 private:
  core::UniqueFd fd_;
  SpiConfig config_;
};

}  // namespace

core::Result<std::unique_ptr<SpiBus>> open_spidev(const std::filesystem::path& path, const SpiConfig& config) {
  // Each failure names the device and the system's reason in one line: the start-up log shows
  // only this message.
  const auto failed = [&path](const char* step) {
    // Read first, because building the message could change errno.
    const int err = errno;
    return core::AppError::msg(fmt::format("{} {}: {}", step, path.string(), core::os_error_text(err)));
  };
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return failed("Cannot open");
  auto bus = std::make_unique<Spidev>(fd, config);  // closes fd on every path below
  // The driver reads each setting through a pointer, hence the local copies.
  std::uint8_t mode = config.mode;
  if (::ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0) return failed("Cannot set SPI mode of");
  std::uint8_t bits = config.bits_per_word;
  if (::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0) return failed("Cannot set SPI word size of");
  std::uint32_t speed = config.speed_hz;
  if (::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0) return failed("Cannot set SPI clock of");
  return std::unique_ptr<SpiBus>(std::move(bus));
}

}  // namespace hardware
