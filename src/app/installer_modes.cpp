/*
 * Tests or empties the fingerprint sensor and prints each step as plain text. Both entry points
 * open the serial port through the environment's function, or the real device if that is empty,
 * and hold it until they return. The test first checks the wake-up pin, which needs no port, then
 * sends one probe by hand and shows the raw bytes, and last runs the packet-level operations over
 * the same port. A failed step prints its reason and lets the next one run, so that one pass shows
 * as many findings as possible.
 */
#include "app/installer_modes.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "auth/fingerprint/exchange.h"
#include "auth/fingerprint/packet.h"
#include "core/error.h"
#include "core/fd.h"

namespace app {

namespace {

namespace fp = auth::fingerprint;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The CheckSensor command packet, written out so the raw test does not depend on the packet
// builder it is meant to check the wiring for.
constexpr std::array<std::uint8_t, 12> kProbe{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x36, 0x00, 0x3A};
constexpr std::array<std::uint8_t, 4> kLedBreathing{0x01, 0x80, 0x03, 0x00};
constexpr std::array<std::uint8_t, 4> kLedOff{0x04, 0x00, 0x02, 0x00};
// Room for both raw reads together: if the first brings 7 bytes, the second may add at most 57.
constexpr std::size_t kRawBufferSize = 64;

// Plain text on one stream. Everything is flushed at once: a text that stays on the line must be
// visible while its step works, and log lines written meanwhile go to the same stream.
class Printer {
 public:
  explicit Printer(std::FILE* file) : file_(file) {}

  void line(std::string_view text = {}) {
    stay(text);
    put("\n");
  }
  void stay(std::string_view text) { put(text); }

 private:
  // The flush also happens for an empty text.
  void put(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }

  std::FILE* file_;
};

// The replacement gets the same path and baud rate as the real device would.
core::Result<fp::SensorPort> open_port(const InstallerEnvironment& env, const config::HardwareSettings& hw) {
  if (env.open_port) return env.open_port(hw.fingerprint_uart, hw.fingerprint_baud);
  return fp::open_sensor_port(hw.fingerprint_uart, hw.fingerprint_baud);
}

void wait(const InstallerEnvironment& env, milliseconds how_long) {
  if (env.wait) {
    env.wait(how_long);
  } else {
    std::this_thread::sleep_for(how_long);
  }
}

// The number is printed in decimal, so pin 4 gives "Some(4)" and an unset pin gives "None".
std::string pin_text(const std::optional<std::uint8_t>& pin) {
  return pin ? fmt::format("Some({})", *pin) : std::string("None");
}

// Step 1: the level of the wake-up pin, read once through a pull-up.
void test_wakeup_pin(Printer& out, const config::HardwareSettings& hw, const InstallerEnvironment& env) {
  // Without a configured pin the GPIO is not opened at all.
  if (!hw.fingerprint_wakeup_pin) {
    out.line("1. WAKEUP pin: Not configured (using polling mode)");
    return;
  }
  const std::uint8_t pin = *hw.fingerprint_wakeup_pin;
  out.stay(fmt::format("1. Testing WAKEUP pin (GPIO{})... ", pin));
  auto gpio = env.open_gpio ? env.open_gpio() : hardware::open_gpio();
  if (!gpio.ok()) {
    out.line(fmt::format("FAILED - cannot init GPIO: {}", gpio.error().plain()));
    return;
  }
  // The pull-up keeps an undriven line high, so a low level means that something pulls it down.
  auto input = (*gpio)->input(pin, hardware::Pull::up);
  if (!input.ok()) {
    out.line(fmt::format("FAILED - cannot get GPIO{}: {}", pin, input.error().plain()));
    return;
  }
  auto level = (*input)->read();
  if (!level.ok()) {
    out.line(fmt::format("FAILED - cannot read GPIO{}: {}", pin, level.error().plain()));
    return;
  }
  out.line(*level == hardware::Level::low ? "LOW (finger present?)" : "HIGH (no finger)");
  out.line("   Note: WAKEUP should be LOW when finger touches sensor");
}  // the pin is released here

// One read of the raw test, waiting at most `limit` for the first byte. Nothing arriving counts
// as a read of 0 bytes.
struct RawRead {
  std::size_t count = 0;
  std::optional<std::string> error;
};

// The deadline is fixed once, so a signal does not lengthen the wait: with a limit of 500 ms and
// an interruption after 200 ms, the next poll gets about 300 ms.
RawRead read_bounded(int fd, std::uint8_t* into, std::size_t room, milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait without limit, so a deadline already passed is
    // clamped to 0, which still picks up bytes that have arrived.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(0, left.count())));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {0, core::os_error_text(errno)};
    }
    // The limit ran out: a count of 0 without an error, which the caller prints as its "nothing"
    // text.
    if (ready == 0) return {};
    // poll also reports a line that failed or hung up as ready; the read then returns the error or
    // 0 bytes.
    const ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {0, core::os_error_text(errno)};
    }
    return {static_cast<std::size_t>(n), std::nullopt};
  }
}

// Step 3: one CheckSensor probe written and read back by hand, to show exactly what arrives on
// the line (wiring faults and interference show up here before any packet parsing).
void raw_communication_test(Printer& out, fp::SensorPort& port, const InstallerEnvironment& env) {
  const int fd = port.fd();
  out.line();
  out.line("3. Raw communication test (blocking mode)...");
  (void)::tcflush(fd, TCIOFLUSH);

  out.stay(fmt::format("   Sending: {}... ", fp::hex_list(kProbe)));
  // A failed write is printed but does not end the step; the reads below still show whatever is on
  // the line.
  if (auto written = core::write_all(fd, kProbe); !written) {
    out.line(fmt::format("FAILED: {}", written.error().plain()));
  } else {
    out.line("OK");
  }
  (void)::tcdrain(fd);

  out.line("   Reading response (blocking, VMIN=1, VTIME=5)...");
  // Both reads are timed from here, so the time shown for the second includes the first.
  const auto start = Clock::now();
  std::array<std::uint8_t, kRawBufferSize> buffer{};
  std::size_t count = 0;

  // Appends to what is already in `buffer`. `count` moves on only when bytes arrived, so an error
  // or a timeout leaves the earlier bytes as they were.
  auto read_once = [&](std::string_view label, std::string_view nothing) {
    out.stay(label);
    const RawRead got = read_bounded(fd, buffer.data() + count, buffer.size() - count, env.raw_read_limit);
    if (got.error) {
      out.line(fmt::format("Error: {}", *got.error));
    } else if (got.count == 0) {
      out.line(nothing);
    } else {
      const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
      const std::span<const std::uint8_t> fresh(buffer.data() + count, got.count);
      out.line(fmt::format("+{} bytes at {}ms: {}", got.count, ms, fp::hex_list(fresh)));
      count += got.count;
    }
  };
  read_once("   Read 1: ", "timeout (no data)");
  // A reply can arrive in pieces. After 1 to 11 bytes a second read fetches the rest; after 0
  // bytes, or 12 and more, it is skipped.
  if (count >= 1 && count <= 11) read_once("   Read 2: ", "timeout (no more data)");

  if (count == 0) {
    out.line("   No response (sensor may not be connected)");
    return;
  }
  const std::span<const std::uint8_t> received(buffer.data(), count);
  out.line();
  out.line(fmt::format("   Total: {} bytes: {}", count, fp::hex_list(received)));

  std::optional<std::size_t> header;
  // The header need not come first, as stray bytes may precede it: 00 EF 01 gives offset 1. The
  // bound `i + 1 < count` keeps the second byte of the pair inside the received data, and a single
  // byte is not searched at all.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (received[i] == 0xEF && received[i + 1] == 0x01) {
      header = i;
      break;
    }
  }
  if (header) {
    const std::size_t i = *header;
    out.line(fmt::format("   Valid R503 header at offset {}!", i));
    // Positions count from the header, and each test makes sure that its byte was received. With
    // 12 bytes and the header at offset 2, 10 remain, so the confirmation code at index 11 is just
    // within reach.
    if (count - i > 6) out.line(fmt::format("   Packet type: 0x{:02X}", received[i + 6]));
    if (count - i > 9) out.line(fmt::format("   Confirmation code: 0x{:02X}", received[i + 9]));
    return;
  }
  out.line("   WARNING: No valid R503 header (EF 01) found in response");
  // In a 12-byte reply the last four bytes are offsets 8 to 11, so index 1 would be the
  // confirmation code at offset 9, and 00 there is the code for success.
  if (count == 4 && received[1] == 0x00) {
    out.line("   This looks like the last 4 bytes of a response packet!");
    out.line("   Possible causes:");
    out.line("   - Bluetooth interference on /dev/ttyAMA0");
    out.line("   - Try adding 'dtoverlay=disable-bt' to /boot/firmware/config.txt");
    out.line("   - Or use /dev/ttyS0 (mini UART) instead");
  }
}

// Steps 4 to 7, on an open port.
void sensor_steps(Printer& out, fp::SensorPort& port, const InstallerEnvironment& env) {
  out.line();
  out.stay("4. Soft reset... ");
  // A failed reset does not stop the steps after it, which then report how the sensor answers.
  if (auto reset = fp::soft_reset(port.fd(), env.soft_reset); reset.ok()) {
    out.line("OK");
  } else {
    out.line(fmt::format("FAILED: {}", reset.error().plain()));
  }

  out.line();
  out.stay("5. Check sensor... ");
  if (auto check = fp::check_sensor(port); check.ok()) {
    out.line("OK - Sensor hardware is working!");
  } else {
    out.line(fmt::format("FAILED: {}", check.error().plain()));
    out.line("   The sensor may have a hardware problem or wiring issue.");
  }

  out.line();
  out.line("5. Testing finger detection (5 attempts)...");
  out.line("   Place your finger on the sensor...");
  for (int attempt = 1; attempt <= 5; ++attempt) {
    out.stay(fmt::format("   Attempt {}/5: ", attempt));
    // Three outcomes: an error in the exchange, an image taken (true) or no finger on the sensor
    // (false). An error uses up its attempt like the others.
    auto finger = fp::capture_image(port);
    if (!finger.ok()) {
      out.line(fmt::format("Error: {}", finger.error().plain()));
    } else {
      out.line(*finger ? "FINGER DETECTED!" : "No finger");
    }
    // The pause follows the fifth attempt too, so with real sleeps the loop takes at least five
    // seconds.
    wait(env, std::chrono::seconds(1));
  }

  out.line();
  out.stay("6. Testing LED (blue breathing)... ");
  // Two kinds of failure are told apart: the exchange itself failed, or the sensor answered with a
  // code other than 0x00.
  if (auto led = fp::send_command(port, fp::instruction::kAuraLedConfig, kLedBreathing, 500); !led.ok()) {
    out.line(fmt::format("FAILED: {}", led.error().plain()));
  } else if (led->code != 0x00) {
    out.line(fmt::format("FAILED: LED control failed: 0x{:02X}", led->code));
  } else {
    out.line("OK - LED should be breathing blue");
  }
  // Leaves the installer time to see the light before it is switched off. The result of switching
  // off is ignored.
  wait(env, std::chrono::seconds(2));
  (void)fp::send_command(port, fp::instruction::kAuraLedConfig, kLedOff, 500);

  out.stay("7. Getting stored template count... ");
  if (auto count = fp::send_command(port, fp::instruction::kTemplateNum, {}, 500); !count.ok()) {
    out.line(fmt::format("FAILED: {}", count.error().plain()));
  } else if (count->code != 0x00 || count->data.size() < 2) {
    // The size test protects the two bytes read below. A reply that is too short also lands here,
    // and may then print code 0x00.
    out.line(fmt::format("FAILED: Template count failed: 0x{:02X}", count->code));
  } else {
    // The high byte comes first: 0x01 and 0x2C give 256 + 44 = 300 templates.
    out.line(fmt::format("{} templates stored", (count->data[0] << 8) | count->data[1]));
  }
}

}  // namespace

void test_fingerprint_sensor(const config::HardwareSettings& hw, const InstallerEnvironment& env) {
  Printer out(env.out);
  out.line("Configuration:");
  out.line(fmt::format("  UART path: {}", hw.fingerprint_uart));
  out.line(fmt::format("  Baud rate: {}", hw.fingerprint_baud));
  out.line(fmt::format("  WAKEUP pin: {}", pin_text(hw.fingerprint_wakeup_pin)));
  out.line();

  test_wakeup_pin(out, hw, env);

  out.line();
  out.stay("2. Opening R503 sensor... ");
  auto port = open_port(env, hw);
  if (!port.ok()) {
    out.line(fmt::format("FAILED: {}", port.error().plain()));
    out.line();
    out.line("   Check:");
    out.line("   - Is the sensor connected?");
    out.line("   - Are TX/RX wires correct? (Sensor TX \u2192 Pi RX, Sensor RX \u2192 Pi TX)");
    out.line("   - Is serial enabled? (raspi-config)");
    return;
  }
  out.line("OK");

  // The raw test goes first, so that its bytes are printed even if the packet-level steps after it
  // fail.
  raw_communication_test(out, *port, env);
  sensor_steps(out, *port, env);

  out.line();
  out.line("========================================");
  out.line("Test complete!");
  out.line();
  out.line("If all tests passed, the fingerprint sensor is working correctly.");
  out.line("If tests failed, check wiring and power connections.");
}  // the port is closed here

// Success is written to `out` and both failures to `err`. The port is a local object, so it is
// released on each return after it was opened.
int clear_fingerprints(const config::HardwareSettings& hw, const InstallerEnvironment& env) {
  Printer out(env.out);
  Printer err(env.err);
  auto port = open_port(env, hw);
  if (!port.ok()) {
    err.line(fmt::format("Error initializing fingerprint reader: {}", port.error().plain()));
    return 1;
  }
  if (auto cleared = fp::empty_library(*port); !cleared.ok()) {
    err.line(fmt::format("Error clearing fingerprints: {}", cleared.error().plain()));
    return 1;
  }
  out.line("All fingerprints cleared successfully!");
  return 0;
}

}  // namespace app
