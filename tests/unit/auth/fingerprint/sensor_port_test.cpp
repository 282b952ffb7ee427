/*
 * Checks opening the sensor's serial line, from refused paths and speeds to the closing of the
 * descriptor, and the warm-up that runs before the port is handed out. The warm-up waits for the
 * line to settle, drains what has come in, sends one probe and collects the answer for a limited
 * time. A silent or noisy sensor leads to warnings, not to a failed opening. The tests follow
 * these stages through captured log lines, the packets the simulator received and the number of
 * open descriptors.
 */
#include "auth/fingerprint/sensor_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "auth/fingerprint/exchange.h"
#include "fixtures.h"
#include "support/temp_dir/temp_dir.h"

namespace {

using namespace fp_test;
using auth::fingerprint::open_sensor_port;
using Clock = std::chrono::steady_clock;

// Spelled out byte by byte, so the check does not depend on build_packet being right.
const Bytes kProbe{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x36, 0x00, 0x3A};

TEST(OpenSensorPort, FailuresCarryTheirTextsAndLeaveNothingOpen) {
  R503Simulator sim;
  const test_support::TempDir dir("fp-port");
  const auto regular = dir / "regular";
  std::ofstream(regular) << "not a terminal";

  struct Case {
    std::string path;
    std::uint32_t baud;
    std::string error;
  } cases[] = {
      {"/nonexistent/ttyR503", 57600, "Failed to open /nonexistent/ttyR503: No such file or directory (os error 2)"},
      {regular.string(), 57600, "Failed to get termios: ENOTTY: Not a typewriter"},
      {sim.slave_path(), 4800, "Unsupported baud rate: 4800"},
      {sim.slave_path(), 0, "Unsupported baud rate: 0"},
  };
  // Taken once the simulator and the file exist, so the port alone can change the number. The
  // regular file matters most: it opens, then fails as a non-terminal, and its descriptor must be
  // closed again.
  const std::size_t before = open_descriptors();
  for (const auto& c : cases) {
    auto port = open_sensor_port(c.path, c.baud, fast_port());
    ASSERT_FALSE(port.ok()) << c.path;
    EXPECT_EQ(port.error().plain(), c.error);
    EXPECT_EQ(open_descriptors(), before) << c.error;
  }
  // Nothing reached the line: the speed is refused before anything is written.
  EXPECT_TRUE(sim.received().empty());
}

TEST(OpenSensorPort, EverySupportedSpeedOpensAndWarmsUp) {
  R503Simulator sim;
  for (std::uint32_t baud : {9600u, 19200u, 38400u, 57600u, 115200u}) {
    core::log::Capture capture;
    auto port = open_sensor_port(sim.slave_path(), baud, fast_port());
    ASSERT_TRUE(port.ok()) << baud << ": " << port.error().plain();
    EXPECT_TRUE(has_message(capture, Level::info,
                            "R503 sensor opened on " + sim.slave_path() + " at " + std::to_string(baud) +
                                " baud (VMIN=0, VTIME=1, O_NONBLOCK)"));
    // The probe's answer must not stay in the buffer, where the first command could take it for
    // its own reply.
    EXPECT_TRUE(port->rx_buffer().empty());
    EXPECT_GE(port->rx_buffer().capacity(), 128u);
  }
  // Each warm-up sent exactly the probe.
  EXPECT_EQ(sim.received(), std::vector<Bytes>(5, kProbe));
}

TEST(OpenSensorPort, ReleasingThePortClosesItsDescriptor) {
  R503Simulator sim;
  const std::size_t before = open_descriptors();
  {
    // The result owns the port, so the end of this block closes the line.
    auto port = open_sensor_port(sim.slave_path(), 57600, fast_port());
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_NE(::fcntl(port->fd(), F_GETFD) & FD_CLOEXEC, 0) << "a child process must not inherit the line";
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(WarmUp, LogsTheDrainTheProbeAndTheReplyInPieces) {
  R503Simulator sim;
  const Bytes reply = R503Simulator::ack(0x00);
  // Seven remaining bytes plus the extra one make the second piece 8 bytes long and the total 13.
  Bytes more = Bytes(reply.begin() + 5, reply.end());
  more.push_back(0xAA);  // beyond the 12 bytes: collection stops anyway
  sim.queue_raw(0x36, RawReply{{Bytes(reply.begin(), reply.begin() + 5), more}, 20ms});

  core::log::Capture capture;
  auto port = open_sensor_port(sim.slave_path(), 57600, fast_port());
  ASSERT_TRUE(port.ok());

  const auto info = capture.messages(Level::info, kTarget);
  const std::vector<std::string> expected_order = {
      "Warmup: starting...", "Warmup: drained 0 bytes total",
      "Warmup: sending CHECK_SENSOR: [EF, 01, FF, FF, FF, FF, 01, 00, 03, 36, 00, 3A]"};
  // Each search starts at the previous match, so the lines must come in this order, though others
  // may stand between them.
  auto it = info.begin();
  for (const auto& line : expected_order) {
    it = std::find(it, info.end(), line);
    ASSERT_NE(it, info.end()) << line;
  }
  std::vector<std::string> pieces;
  for (const auto& line : info) {
    if (line.rfind("Warmup: +", 0) == 0) pieces.push_back(line);
  }
  // Stops the test before the indexing below if the pieces were merged or split differently. The
  // time after "at" varies from run to run, so the text is checked on both sides of it.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_NE(pieces[0].find("+5 bytes at "), std::string::npos) << pieces[0];
  EXPECT_NE(pieces[0].find("ms: [EF, 01, FF, FF, FF]"), std::string::npos) << pieces[0];
  EXPECT_NE(pieces[1].find("+8 bytes at "), std::string::npos) << pieces[1];
  EXPECT_TRUE(has_message(capture, Level::info,
                          "Warmup: total 13 bytes: [EF, 01, FF, FF, FF, FF, 07, 00, 03, 00, 00, 0A, AA]"));
  EXPECT_EQ(info.back(), "Warmup complete");
  EXPECT_TRUE(capture.messages(Level::warn, kTarget).empty());
}

TEST(WarmUp, SilentSensorStillGivesAnOpenPortAfterTheFullWait) {
  R503Simulator sim;
  sim.set_silent(true);
  core::log::Capture capture;
  const auto start = Clock::now();
  auto port = open_sensor_port(sim.slave_path(), 57600);  // the real waits: 100 ms + 1 s
  const auto took = Clock::now() - start;
  ASSERT_TRUE(port.ok());
  // 100 ms of settling plus the full 1 s reply limit, as no answer ends the wait early.
  EXPECT_GE(took, 1100ms);
  EXPECT_LT(took, 1600ms);
  EXPECT_TRUE(has_message(capture, Level::warn, "Warmup: no response received!"));
  EXPECT_TRUE(has_message(capture, Level::info, "Warmup complete"));
}

TEST(WarmUp, NoiseDuringTheSettlingIsDrainedAndNeverReachesTheFirstCommand) {
  R503Simulator sim;
  auto timing = fast_port();
  timing.settle = 1000ms;
  // The unanswered probe uses up this whole limit, so it is kept short.
  timing.reply_limit = 150ms;
  sim.queue_raw(0x36, RawReply{{}, 0ms});  // the probe goes unanswered; the first command is answered
  core::log::Capture capture;
  // The noise comes well inside the settling time, however slowly the opening itself goes: after
  // the flush that starts the warm-up, long before the drain.
  std::jthread noise([&] {
    // Waits for the log line rather than a fixed time, because only then has the flush passed that
    // would swallow the noise. The capture is declared before the thread and so outlives it.
    if (!eventually([&] { return has_message(capture, Level::info, "Warmup: starting..."); }, 10000ms)) return;
    std::this_thread::sleep_for(300ms);
    sim.send_noise({0x00, 0xFF, 0x13});
  });
  auto port = open_sensor_port(sim.slave_path(), 57600, timing);
  noise.join();
  ASSERT_TRUE(port.ok());
  EXPECT_TRUE(has_message(capture, Level::info, "Warmup: drained 3 bytes: [00, FF, 13]"));
  EXPECT_TRUE(has_message(capture, Level::info, "Warmup: drained 3 bytes total"));

  // Uses the probe's own code. The queued empty reply was used up by the probe, so this command
  // gets the simulator's normal answer.
  auto reply = auth::fingerprint::send_command(*port, 0x36, {}, 500);
  ASSERT_TRUE(reply.ok()) << reply.error().plain();
  EXPECT_EQ(reply->code, 0x00);
}

TEST(WarmUp, ALineThatNeverGoesQuietDoesNotHoldTheOpeningForever) {
  R503Simulator sim;
  auto timing = fast_port();
  // A settling time long enough for the noise to pile up well beyond the byte bound even when the
  // noise thread gets little time, so the drain never finds the line momentarily quiet.
  timing.settle = 400ms;
  // At full pace 400 ms of settling brings 400 * 64 = 25600 bytes, about fifty times this bound.
  timing.drain_byte_limit = 512;
  timing.drain_limit = 200ms;
  sim.start_noise(Bytes(64, 0x55), 1ms);
  core::log::Capture capture;
  const auto start = Clock::now();
  auto port = open_sensor_port(sim.slave_path(), 57600, timing);
  const auto took = Clock::now() - start;
  sim.stop_noise();
  ASSERT_TRUE(port.ok());
  // Settling, drain limit and the reply limit from fast_port add up to 400 + 200 + 2000 = 2600 ms,
  // so the bound holds even if the noise hides the probe's answer.
  EXPECT_LT(took, 3000ms) << "bounded by the drain limits, not by the line";
  const auto warnings = capture.messages(Level::warn, kTarget);
  ASSERT_FALSE(warnings.empty());
  // Compares just the start of the warning, since what was drained by then differs between runs.
  EXPECT_EQ(warnings.front().rfind("Warmup: line still busy, drain stopped after ", 0), 0u) << warnings.front();
}

}  // namespace
