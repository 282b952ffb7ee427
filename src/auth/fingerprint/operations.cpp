/*
 * Turns sensor operations into packet exchanges over a SensorPort and translates the confirmation
 * byte into success, an ordinary answer or an error text. Transport failures from send_command are
 * handed on before the code is looked at. The two finger waits repeat capture_image until its
 * answer, the stop callback or the time limit ends them. The operations depend on each other
 * through the sensor's own buffers: a capture has to come before image_to_template, and that
 * before a search, a merge or a store. soft_reset stands apart and writes to the raw descriptor.
 */
#include "auth/fingerprint/operations.h"

#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "auth/fingerprint/exchange.h"
#include "auth/fingerprint/packet.h"
#include "core/fd.h"
#include "core/owned_thread.h"

namespace auth::fingerprint {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::span<const std::uint8_t>;

// Keeps a code without a text of its own visible: "Store failed" with 24 becomes "Store failed:
// 0x18".
core::AppError code_error(std::string_view what, std::uint8_t code) {
  return core::AppError::msg(fmt::format("{}: 0x{:02X}", what, code));
}

core::Status led(SensorPort& port, std::array<std::uint8_t, 4> setting) {
  auto reply = send_command(port, instruction::kAuraLedConfig, setting, 500);
  if (!reply.ok()) return reply.error();
  if (reply->code != 0x00) return code_error("LED control failed", reply->code);
  return {};
}

// Slot numbers travel high byte first: 199 becomes 00 C7, and 300 would become 01 2C.
std::array<std::uint8_t, 2> big_endian(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}

}  // namespace

core::Status check_sensor(SensorPort& port) {
  auto reply = send_command(port, instruction::kCheckSensor, {}, 1000);
  if (!reply.ok()) return reply.error();
  switch (reply->code) {
    case 0x00:
      return {};
    case 0x29:
      return core::AppError::msg("Sensor abnormal");
    default:
      return code_error("Check sensor failed", reply->code);
  }
}

// Code 0x02 is the normal answer of an empty sensor, so it yields false and not an error;
// otherwise wait_for_finger would end at its first poll without a finger.
core::Result<bool> capture_image(SensorPort& port) {
  auto reply = send_command(port, instruction::kGenImg, {}, 500);
  if (!reply.ok()) return reply.error();
  switch (reply->code) {
    case 0x00:
      return true;
    case 0x02:
      return false;
    case 0x03:
      return core::AppError::msg("Image capture failed");
    default:
      return code_error("GenImg failed", reply->code);
  }
}

core::Status image_to_template(SensorPort& port, std::uint8_t buffer) {
  const std::uint8_t params[] = {buffer};
  auto reply = send_command(port, instruction::kImg2Tz, params, 1000);
  if (!reply.ok()) return reply.error();
  switch (reply->code) {
    case 0x00:
      return {};
    case 0x06:
      return core::AppError::msg("Image too messy");
    case 0x07:
      return core::AppError::msg("Image too small");
    default:
      return code_error("Img2Tz failed", reply->code);
  }
}

// Merges character buffers 1 and 2, so image_to_template must have filled both beforehand.
core::Status create_model(SensorPort& port) {
  auto reply = send_command(port, instruction::kRegModel, {}, 500);
  if (!reply.ok()) return reply.error();
  switch (reply->code) {
    case 0x00:
      return {};
    case 0x0A:
      return core::AppError::msg("Failed to combine templates");
    default:
      return code_error("RegModel failed", reply->code);
  }
}

core::Status store_template(SensorPort& port, std::uint16_t slot) {
  const auto s = big_endian(slot);
  // Buffer 1 is the source, followed by the slot: slot 5 sends 01 00 05.
  const std::uint8_t params[] = {0x01, s[0], s[1]};
  auto reply = send_command(port, instruction::kStore, params, 500);
  if (!reply.ok()) return reply.error();
  switch (reply->code) {
    case 0x00:
      return {};
    case 0x0B:
      return core::AppError::msg("Invalid slot ID");
    default:
      return code_error("Store failed", reply->code);
  }
}

core::Status delete_template(SensorPort& port, std::uint16_t slot) {
  const auto s = big_endian(slot);
  // After the slot comes a 16-bit count of one, so a single template is removed: slot 5 sends 00
  // 05 00 01.
  const std::uint8_t params[] = {s[0], s[1], 0x00, 0x01};
  auto reply = send_command(port, instruction::kDeleteChar, params, 500);
  if (!reply.ok()) return reply.error();
  if (reply->code != 0x00) return code_error("Delete failed", reply->code);
  return {};
}

core::Status empty_library(SensorPort& port) {
  auto reply = send_command(port, instruction::kEmpty, {}, 500);
  if (!reply.ok()) return reply.error();
  if (reply->code != 0x00) return code_error("Empty library failed", reply->code);
  return {};
}

core::Result<std::uint16_t> template_count(SensorPort& port) {
  auto reply = send_command(port, instruction::kTemplateNum, {}, 500);
  if (!reply.ok()) return reply.error();
  // A success code with fewer than two data bytes is an error too, which keeps the reads below in
  // bounds. Bytes 00 2A give 42.
  if (reply->code != 0x00 || reply->data.size() < 2) return code_error("Template count failed", reply->code);
  return static_cast<std::uint16_t>((reply->data[0] << 8) | reply->data[1]);
}

core::Result<std::optional<std::uint16_t>> search_library(SensorPort& port) {
  const auto pages = big_endian(kLibrarySize);
  // Buffer 1, first slot 0, then the number of slots: 200 goes out as 00 C8 and covers slots 0 to
  // 199.
  const std::uint8_t params[] = {0x01, 0x00, 0x00, pages[0], pages[1]};
  auto reply = send_command(port, instruction::kSearch, params, 1000);
  if (!reply.ok()) return reply.error();
  // No match is a regular result: the Result succeeds and the optional inside is empty, so callers
  // must test both.
  if (reply->code == 0x09) return std::optional<std::uint16_t>();
  if (reply->code != 0x00 || reply->data.size() < 2) return code_error("Search failed", reply->code);
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>((reply->data[0] << 8) | reply->data[1]));
}

core::Status led_off(SensorPort& port) {
  return led(port, {0x04, 0x00, 0x02, 0x00});
}
core::Status led_breathing(SensorPort& port) {
  return led(port, {0x01, 0x80, 0x03, 0x00});
}
core::Status led_flash_red(SensorPort& port) {
  return led(port, {0x02, 0x20, 0x01, 0x03});
}
core::Status led_steady_blue(SensorPort& port) {
  return led(port, {0x03, 0x00, 0x02, 0x00});
}

core::Status soft_reset(int fd, const SoftResetTiming& timing, std::stop_token stop) {
  ::tcflush(fd, TCIOFLUSH);
  const auto packet = build_packet(instruction::kSoftRst);
  if (auto written = core::write_all(fd, packet); !written) {
    return core::AppError::msg(fmt::format("Write failed: {}", written.error().plain()));
  }
  ::tcdrain(fd);
  // A wait that is cut short still counts as success, because the reset packet has already been
  // written.
  if (!core::sleep_for(stop, timing.restart)) return {};

  const auto start = Clock::now();
  std::uint8_t scratch[128];
  while (Clock::now() - start < timing.drain) {
    const ssize_t n = ::read(fd, scratch, sizeof scratch);
    if (n > 0) break;
    // EAGAIN means that nothing has arrived yet and EINTR that a signal interrupted the read;
    // both, like a zero count, lead to another try after 10 ms.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The limit is tested between polls, so the wait can overrun it by one capture and one interval. A
// limit of zero returns false without asking the sensor.
core::Result<bool> wait_for_finger(SensorPort& port, std::chrono::milliseconds limit, const FingerPoll& poll) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    // Calling an empty std::function would throw, hence the test before the call.
    if (poll.stop && poll.stop()) return core::AppError::msg(kWaitInterrupted);
    auto finger = capture_image(port);
    if (!finger.ok()) return finger.error();
    if (*finger) return true;
    std::this_thread::sleep_for(poll.interval);
  }
  return false;
}

core::Status wait_for_finger_removal(SensorPort& port, std::chrono::milliseconds limit, const FingerPoll& poll) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    if (poll.stop && poll.stop()) return core::AppError::msg(kWaitInterrupted);
    auto finger = capture_image(port);
    // The error is dropped here, so a lasting fault shows up only at the caller's next exchange
    // with the sensor.
    if (!finger.ok() || !*finger) return {};
    std::this_thread::sleep_for(poll.interval);
  }
  return core::AppError::msg("Timeout waiting for finger removal");
}

}  // namespace auth::fingerprint
