/*
 * Runs send_command against a simulated sensor and checks how reply bytes that come in pieces,
 * after stray bytes, malformed, cut short or not at all become a SensorResponse or an error text.
 * The table test queues a raw reply, sends one command, then compares the result, the time taken,
 * the bytes the simulator received and the log. One port serves all cases of the table, so each
 * case also depends on the one before leaving nothing behind; a separate test provokes such
 * leftovers. The last test swaps the simulator for /dev/null descriptors to make write and read
 * fail.
 */
#include "auth/fingerprint/exchange.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.h"

namespace {

using namespace fp_test;
using auth::fingerprint::send_command;
using auth::fingerprint::SensorPort;
using auth::fingerprint::SensorResponse;
using Clock = std::chrono::steady_clock;

// The expected log text below spells this code out as "0x1D", so the two change together.
constexpr std::uint8_t kCode = 0x1D;

Bytes split(const Bytes& b, std::size_t at) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
Bytes rest(const Bytes& b, std::size_t at) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
}

TEST(SendCommand, Table) {
  R503Simulator sim;
  SensorPort port = open_fast(sim);
  DebugLines debug;

  const Bytes ack = R503Simulator::ack(0x00);
  const Bytes search = R503Simulator::ack(0x00, {0x00, 0x2A, 0x00, 0x64});
  Bytes data_packet = ack;
  // Byte 6 is the packet identifier, 0x07 in an acknowledge. The checksum is left as it was, which
  // is harmless because parse_response does not compare it; the identifier alone causes the
  // refusal.
  data_packet[6] = 0x02;
  Bytes stray{0x00, 0x3A};
  stray.insert(stray.end(), ack.begin(), ack.end());

  struct Case {
    const char* name;
    std::optional<RawReply> reply;  // nothing: the sensor stays silent
    std::uint64_t timeout_ms;
    std::optional<SensorResponse> response;
    std::string error;
    std::chrono::milliseconds at_least{0};
    // Stays under the 1000 ms timeout, so a call that has its full reply but still sits out the
    // timeout fails. The incomplete replies tighten this to 300 ms: once some bytes have come and
    // the line goes quiet, the call must give up early.
    std::chrono::milliseconds below{800};
  } cases[] = {
      {"split 5 + 7", RawReply{{split(ack, 5), rest(ack, 5)}, 8ms}, 1000, SensorResponse{0x00, {}}, ""},
      {"split in three",
       RawReply{{split(search, 3), Bytes(search.begin() + 3, search.begin() + 10), rest(search, 10)}, 5ms}, 1000,
       SensorResponse{0x00, {0x00, 0x2A, 0x00, 0x64}}, ""},
      {"stray bytes before header", RawReply{{stray}, 0ms}, 1000, SensorResponse{0x00, {}}, ""},
      {"refusal code passes through", RawReply{{R503Simulator::ack(0x09)}, 0ms}, 1000, SensorResponse{0x09, {}}, ""},
      {"data packet identifier", RawReply{{data_packet}, 0ms}, 1000, std::nullopt, "Failed to parse response"},
      {"four bytes then silence", RawReply{{Bytes{0xEF, 0x01, 0xFF, 0xFF}}, 0ms}, 1000, std::nullopt,
       "Incomplete response: 4 bytes: [EF, 01, FF, FF]", 0ms, 300ms},
      {"no header at all", RawReply{{Bytes{0x55, 0x00, 0x01, 0xEF}}, 0ms}, 1000, std::nullopt,
       "Incomplete response: 4 bytes: [55, 00, 01, EF]", 0ms, 300ms},
      {"header but length never completed", RawReply{{split(search, 13)}, 0ms}, 1000, std::nullopt,
       "Incomplete response: 13 bytes: [EF, 01, FF, FF, FF, FF, 07, 00, 07, 00, 00, 2A, 00]", 0ms, 300ms},
      {"silence", std::nullopt, 150, std::nullopt, "No response (timeout)", 150ms, 400ms},
      {"acknowledge without data", RawReply{{ack}, 0ms}, 1000, SensorResponse{0x00, {}}, ""},
      {"search reply with four data bytes", RawReply{{search}, 0ms}, 1000,
       SensorResponse{0x00, {0x00, 0x2A, 0x00, 0x64}}, ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::log::Capture capture;
    sim.clear_log();
    // Set in both directions on each pass, because cases that expect an answer follow the silent
    // one on the same simulator.
    sim.set_silent(!c.reply.has_value());
    if (c.reply) sim.queue_raw(kCode, *c.reply);

    const auto start = Clock::now();
    auto result = send_command(port, kCode, {}, c.timeout_ms);
    const auto took = Clock::now() - start;

    if (c.response) {
      ASSERT_TRUE(result.ok()) << result.error().plain();
      EXPECT_EQ(*result, *c.response);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().plain(), c.error);
    }
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    // A single packet, also after a timeout or a broken reply: send_command does not retry.
    EXPECT_EQ(sim.received(), std::vector<Bytes>{auth::fingerprint::build_packet(kCode)});
    // At DEBUG: the detection cycle exchanges several times a second.
    EXPECT_TRUE(has_message(capture, Level::debug,
                            "Sent cmd 0x1D, waiting for response (timeout=" + std::to_string(c.timeout_ms) + "ms)"));
    EXPECT_TRUE(capture.messages(Level::info, kTarget).empty());
    if (std::string(c.name) == "stray bytes before header") {
      EXPECT_TRUE(has_message(capture, Level::debug, "Discarding 2 bytes before header"));
    }
    // The log line lacks the byte count that the error has: "Incomplete response: 4 bytes: [EF,
    // 01, FF, FF]" is cut to its list and becomes "Incomplete response: [EF, 01, FF, FF]".
    if (c.error.rfind("Incomplete", 0) == 0) {
      EXPECT_TRUE(
          has_message(capture, Level::debug, c.error.substr(c.error.find('[')).insert(0, "Incomplete response: ")));
    }
  }
  sim.set_silent(false);
  EXPECT_TRUE(sim.problems().empty());
}

TEST(SendCommand, LeftoversOfOneExchangeNeverReachTheNext) {
  R503Simulator sim;
  SensorPort port = open_fast(sim);
  Bytes noisy = R503Simulator::ack(0x00, {0x00, 0x05});
  // A second complete packet with code 0x33 sits right behind the real reply. If the next exchange
  // picked it up, its code would be 0x33 instead of 0x00.
  const Bytes tail = R503Simulator::ack(0x33);
  noisy.insert(noisy.end(), tail.begin(), tail.end());
  sim.queue_raw(0x1D, RawReply{{noisy}, 0ms});

  auto first = send_command(port, 0x1D, {}, 500);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->data, (Bytes{0x00, 0x05}));
  // Gives the tail time to arrive, so that it is already waiting when the second command starts.
  std::this_thread::sleep_for(30ms);

  auto second = send_command(port, 0x36, {}, 500);
  ASSERT_TRUE(second.ok()) << second.error().plain();
  EXPECT_EQ(second->code, 0x00);
}

TEST(SendCommand, WriteAndReadFailuresCarryTheSystemText) {
  {
    SensorPort read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    auto result = send_command(read_only, 0x36, {}, 100);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().plain(), "Write failed: Bad file descriptor (os error 9)");
  }
  {
    // Writing to /dev/null succeeds here, so the exchange gets past sending and fails at its first
    // read.
    SensorPort write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    auto result = send_command(write_only, 0x36, {}, 100);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().plain(), "Read error: Bad file descriptor (os error 9)");
  }
}

}  // namespace
