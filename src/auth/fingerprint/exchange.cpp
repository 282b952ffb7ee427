/*
 * Sends one command to the fingerprint sensor over its serial line and collects the reply. Unread
 * input is dropped before the packet is written, so leftovers of an earlier exchange are not taken
 * for this answer. Short reads then gather in the port's own buffer until a header and the length
 * behind it show that the reply is whole. Each call clears that buffer, so two exchanges on one
 * port must not overlap.
 */
#include "auth/fingerprint/exchange.h"

#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "auth/fingerprint/log.h"
#include "core/error.h"
#include "core/fd.h"

namespace auth::fingerprint {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 32;
constexpr int kQuietReads = 2;  // a third empty read in a row ends a started reply
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Position of the first EF 01 pair, if any.
std::optional<std::size_t> find_header(const std::vector<std::uint8_t>& bytes) {
  // Written as j + 1 < size() because size() - 1 would wrap around on an empty buffer.
  for (std::size_t j = 0; j + 1 < bytes.size(); ++j) {
    if (bytes[j] == 0xEF && bytes[j + 1] == 0x01) return j;
  }
  return std::nullopt;
}

}  // namespace

core::Result<SensorResponse> send_command(SensorPort& port, std::uint8_t code, std::span<const std::uint8_t> params,
                                          std::uint64_t timeout_ms) {
  auto logger = log();
  const int fd = port.fd();
  const auto packet = build_packet(code, params);

  ::tcflush(fd, TCIFLUSH);
  if (auto written = core::write_all(fd, packet); !written) {
    return core::AppError::msg(fmt::format("Write failed: {}", written.error().plain()));
  }
  ::tcdrain(fd);

  // Every exchange of the detection cycle passes here, several a second: the line is for tracing
  // the line protocol (SPDLOG_LEVEL=velko_time_terminal_client::auth::fingerprint=debug); the
  // callers log what an exchange meant.
  logger->debug("Sent cmd 0x{:02X}, waiting for response (timeout={}ms)", code, timeout_ms);

  auto& rx = port.rx_buffer();
  rx.clear();
  const auto start = Clock::now();
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  int empty_reads = 0;

  while (Clock::now() - start < timeout) {
    std::uint8_t chunk[kChunk] = {};
    const ssize_t n = ::read(fd, chunk, kChunk);
    if (n < 0 && errno != EAGAIN) {
      // An interrupted read is retried at once and does not count as a quiet one.
      if (errno == EINTR) continue;
      return core::AppError::msg(fmt::format("Read error: {}", core::os_error_text(errno)));
    }
    if (n <= 0) {
      ++empty_reads;
      // Before the first byte arrives, silence ends the wait only through the timeout, as the
      // sensor may still be working.
      if (!rx.empty() && empty_reads > kQuietReads) break;
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    const std::span<const std::uint8_t> got(chunk, static_cast<std::size_t>(n));
    logger->debug("Read {} bytes: {}", n, hex_list(got));
    rx.insert(rx.end(), got.begin(), got.end());
    empty_reads = 0;

    if (rx.size() < 2) continue;
    const auto header = find_header(rx);
    // A lone EF at the end stays buffered, so a header split across two reads is found once its 01
    // arrives.
    if (!header) continue;
    if (*header > 0) {
      logger->debug("Discarding {} bytes before header", *header);
      // With the header moved to index 0, the fixed offsets below hold.
      rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(*header));
    }
    if (rx.size() < 9) continue;
    // Bytes 7 and 8 give the length after the first nine bytes, high byte first: 00 03 makes a
    // total of 12.
    const std::size_t total = 9 + ((static_cast<std::size_t>(rx[7]) << 8) | rx[8]);
    if (rx.size() < total) continue;

    logger->debug("Complete packet: {}", hex_list(std::span<const std::uint8_t>(rx.data(), total)));
    auto response = parse_response(rx);
    if (!response) return core::AppError::msg("Failed to parse response");
    return std::move(*response);
  }

  if (!rx.empty()) {
    logger->debug("Incomplete response: {}", hex_list(rx));
    return core::AppError::msg(fmt::format("Incomplete response: {} bytes: {}", rx.size(), hex_list(rx)));
  }
  return core::AppError::msg("No response (timeout)");
}

}  // namespace auth::fingerprint
