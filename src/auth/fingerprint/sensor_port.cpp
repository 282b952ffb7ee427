/*
 * Opens the serial line to the sensor, sets it up for raw bytes and brings it into a known state
 * before normal exchanges begin. open_sensor_port configures the descriptor step by step, moves it
 * into a SensorPort and lets warm_up discard old input and send a probe. The order matters: the
 * descriptor must be non-blocking before warm_up, whose loops rely on reads that return at once.
 * The port's receive buffer is handed over empty.
 */
#include "auth/fingerprint/sensor_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "auth/fingerprint/log.h"
#include "auth/fingerprint/os_error.h"
#include "auth/fingerprint/packet.h"
#include "core/error.h"

namespace auth::fingerprint {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<speed_t> speed_for(std::uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return std::nullopt;
  }
}

// The error number arrives as an argument, so later calls made while formatting cannot change it.
core::AppError step_error(std::string_view what, int err) {
  return core::AppError::msg(fmt::format("{}: {}", what, errno_name_text(err)));
}

// One read that retries interrupted calls; returns the count or -1 with errno set.
ssize_t read_some(int fd, std::uint8_t* buf, std::size_t len) {
  while (true) {
    const ssize_t n = ::read(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

SensorPort::SensorPort(int fd) : fd_(fd) {
  rx_buffer_.reserve(128);
}

core::Result<SensorPort> open_sensor_port(const std::string& path, std::uint32_t baud, const PortTiming& timing) {
  // No controlling terminal: a serial device must never take over the process's session. Not
  // inherited by child processes either.
  // Every failed step below closes the descriptor again.
  core::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) return core::AppError::msg(fmt::format("Failed to open {}: {}", path, core::os_error_text(errno)));

  termios tio{};
  if (::tcgetattr(fd.get(), &tio) != 0) return step_error("Failed to get termios", errno);

  const auto speed = speed_for(baud);
  // The rate is checked after opening, so a missing device is reported before an unsupported rate.
  if (!speed) return core::AppError::msg(fmt::format("Unsupported baud rate: {}", baud));
  if (::cfsetispeed(&tio, *speed) != 0) return step_error("cfsetispeed", errno);
  if (::cfsetospeed(&tio, *speed) != 0) return step_error("cfsetospeed", errno);

  // Clearing these flags turns off echo, line editing, signal characters, software flow control
  // and newline translation, any of which could alter or swallow binary packet bytes.
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  // The size bits are a multi-bit field and must be cleared before CS8 is set. No parity, one stop
  // bit and no hardware flow control remain; CLOCAL makes the line ignore modem signals.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD | CLOCAL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 1;
  if (::tcsetattr(fd.get(), TCSAFLUSH, &tio) != 0) return step_error("Failed to set termios", errno);

  if (::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0) return step_error("Failed to set O_NONBLOCK", errno);

  // tcsetattr reports success if any of the requested changes was made, so the values logged below
  // are read back from the device.
  termios applied{};
  if (::tcgetattr(fd.get(), &applied) != 0) return step_error("Failed to verify termios", errno);

  log()->info("R503 sensor opened on {} at {} baud (VMIN={}, VTIME={}, O_NONBLOCK)", path, baud,
              static_cast<unsigned>(applied.c_cc[VMIN]), static_cast<unsigned>(applied.c_cc[VTIME]));

  // Ownership moves to the port here; if the warm-up fails, the port's destructor closes the
  // descriptor.
  SensorPort port(fd.release());
  if (auto status = warm_up(port, timing); !status.ok()) return status.error();
  return port;
}

core::Status warm_up(SensorPort& port, const PortTiming& timing) {
  auto logger = log();
  const int fd = port.fd();
  logger->info("Warmup: starting...");

  ::tcflush(fd, TCIOFLUSH);
  std::this_thread::sleep_for(timing.settle);

  std::size_t total = 0;
  const auto drain_start = Clock::now();
  std::uint8_t chunk[64];
  while (true) {
    const ssize_t n = read_some(fd, chunk, sizeof chunk);
    if (n > 0) {
      logger->info("Warmup: drained {} bytes: {}", n,
                   hex_list(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n))));
      total += static_cast<std::size_t>(n);
      // Checked only after bytes have arrived, since a quiet line ends the loop anyway. With the
      // default limit of 4096, 64 full chunks of 64 bytes reach it.
      if (total >= timing.drain_byte_limit || Clock::now() - drain_start >= timing.drain_limit) {
        logger->warn("Warmup: line still busy, drain stopped after {} bytes", total);
        break;
      }
      continue;
    }
    // Zero and EAGAIN both mean that no bytes are waiting, so the line counts as empty.
    if (n == 0 || errno == EAGAIN) break;
    logger->info("Warmup drain error: {}", core::os_error_text(errno));
    break;
  }
  logger->info("Warmup: drained {} bytes total", total);

  ::tcflush(fd, TCIFLUSH);
  const auto probe = build_packet(instruction::kCheckSensor);
  logger->info("Warmup: sending CHECK_SENSOR: {}", hex_list(probe));
  if (auto written = core::write_all(fd, probe); !written) {
    return core::AppError::msg(fmt::format("Warmup write failed: {}", written.error().plain()));
  }
  ::tcdrain(fd);
  const auto sent_at = Clock::now();

  std::uint8_t reply[64];
  std::size_t got = 0;
  // Twelve bytes are the shortest acknowledge: nine up to the length, the code and two checksum
  // bytes. A reply in pieces of 5 and 7 bytes is joined in two rounds.
  while (Clock::now() - sent_at < timing.reply_limit && got < 12) {
    // At most 11 bytes are held at this point, so at least 53 are free and a zero count cannot
    // come from a full buffer.
    const ssize_t n = read_some(fd, reply + got, sizeof reply - got);
    if (n > 0) {
      logger->info("Warmup: +{} bytes at {}ms: {}", n, elapsed_ms(sent_at),
                   hex_list(std::span<const std::uint8_t>(reply + got, static_cast<std::size_t>(n))));
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno == EAGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      logger->info("Warmup read error: {}", core::os_error_text(errno));
      break;
    }
  }
  if (got > 0) {
    logger->info("Warmup: total {} bytes: {}", got, hex_list(std::span<const std::uint8_t>(reply, got)));
  } else {
    logger->warn("Warmup: no response received!");
  }
  logger->info("Warmup complete");
  // The probe's reply was read into a local array; clearing the port's buffer makes the first real
  // exchange start without leftovers.
  port.rx_buffer().clear();
  return {};
}

}  // namespace auth::fingerprint
