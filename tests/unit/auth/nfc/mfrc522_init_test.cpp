/*
 * Checks the start-up of the MFRC522 reader against a register model and a fake reset line. Each
 * test sets the model's state first (version, antenna bits, how long the reset lasts, when the bus
 * fails), calls init once on a new reader and then reads what was recorded: register writes, bus
 * traffic, waits and log lines. Waits are recorded and not slept, so even the timeout of more than
 * a second is tested without delay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "auth/nfc/mfrc522_registers.h"
#include "core/logging.h"
#include "model_reader.h"

namespace {

using namespace std::chrono_literals;
using core::log::Level;
using hardware::Level::high;
using hardware::Level::low;
using Write = mfrc522_model::Mfrc522Model::Write;
namespace reg = auth::nfc::reg;

// The log target the captured messages are filtered by.
const std::string kNfc = "velko_time_terminal_client::auth::nfc";

// This test builds the reader itself, as its waits must be recorded with the reset line's level.
// The recording vector is declared before the reader, whose sleep function refers to it.
TEST(Mfrc522Init, ResetsConfiguresAndSwitchesTheAntennaOn) {
  core::log::Capture capture;
  nfc_testing::ModelReader r;
  r.model->set_power_down_reads(2);
  std::vector<std::string> waits;  // each wait with the reset line's level during it
  auto reader = std::make_unique<auth::nfc::Mfrc522>(
      mfrc522_model::bus_for(r.model), hardware::testing::FakeGpioController(r.board).output(24, high).value(),
      [&](std::chrono::nanoseconds d) {
        waits.push_back(std::to_string(d / 1ms) + "ms " + (r.board->output_level(24) == high ? "high" : "low"));
      });

  ASSERT_TRUE(reader->init().ok());
  // The first `high` comes from taking the line, the other two are the reset pulse.
  EXPECT_EQ(r.board->output_history(24), (std::vector<hardware::Level>{high, low, high}));
  // The first two waits belong to the pulse and the third follows the soft reset command. Then the
  // model reports power-down twice, which costs 10 ms each time, and the third read finds the chip
  // ready.
  EXPECT_EQ(waits, (std::vector<std::string>{"50ms low", "50ms high", "50ms high", "10ms high", "10ms high"}));
  EXPECT_EQ(r.model->writes(), (std::vector<Write>{{reg::CommandReg, 0x0F},
                                                   {reg::TModeReg, 0x8D},
                                                   {reg::TPrescalerReg, 0x3E},
                                                   {reg::TReloadRegH, 0x00},
                                                   {reg::TReloadRegL, 0x1E},
                                                   {reg::TxASKReg, 0x40},
                                                   {reg::ModeReg, 0x3D},
                                                   {reg::TxControlReg, 0x83}}));
  EXPECT_EQ(capture.messages(Level::info, kNfc),
            (std::vector<std::string>{"MFRC522 v2.0 detected", "MFRC522 NFC reader initialized"}));
}

// The two lowest bits switch the antenna drivers. A write sets both and keeps the rest: 0x80 |
// 0x03 = 0x83 and 0x02 | 0x03 = 0x03. With 0x81 one driver is already on, but that isn't enough to
// skip the write.
TEST(Mfrc522Init, AntennaIsOnlyWrittenWhenNotBothDriversAreOn) {
  struct Case {
    std::uint8_t tx_control;
    std::optional<std::uint8_t> written;
  } cases[] = {{0x83, std::nullopt}, {0x80, 0x83}, {0x81, 0x83}, {0x02, 0x03}};
  for (const auto& c : cases) {
    nfc_testing::ModelReader r;
    r.model->set_tx_control(c.tx_control);
    ASSERT_TRUE(r.make()->init().ok());
    std::vector<std::uint8_t> written;
    // Other registers are written during init too, so the list is reduced to this one before it is
    // compared.
    for (const auto& w : r.model->writes()) {
      if (w.reg == reg::TxControlReg) written.push_back(w.value);
    }
    if (c.written) {
      EXPECT_EQ(written, std::vector<std::uint8_t>{*c.written}) << int(c.tx_control);
    } else {
      EXPECT_TRUE(written.empty()) << int(c.tx_control);
    }
  }
}

// An unknown version gives a warning and init goes on. 0x00 and 0xFF are taken as no answer from a
// chip and end it with an error, before the final INFO line.
TEST(Mfrc522Init, VersionTable) {
  struct Case {
    std::uint8_t version;
    std::vector<std::string> info;
    std::vector<std::string> warn;
    std::string error;  // empty: success
  } cases[] = {
      {0x91, {"MFRC522 v1.0 detected", "MFRC522 NFC reader initialized"}, {}, ""},
      {0x92, {"MFRC522 v2.0 detected", "MFRC522 NFC reader initialized"}, {}, ""},
      {0x88, {"Fudan FM17522 clone detected", "MFRC522 NFC reader initialized"}, {}, ""},
      {0x12, {"MFRC522 NFC reader initialized"}, {"Unknown MFRC522 version: 0x12"}, ""},
      {0x1A, {"MFRC522 NFC reader initialized"}, {"Unknown MFRC522 version: 0x1A"}, ""},
      {0x00, {}, {}, "MFRC522 not responding (version: 0x00)"},
      {0xFF, {}, {}, "MFRC522 not responding (version: 0xFF)"},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    nfc_testing::ModelReader r;
    r.model->set_version(c.version);
    auto st = r.make()->init();
    EXPECT_EQ(st.ok(), c.error.empty()) << int(c.version);
    if (!st.ok()) {
      EXPECT_EQ(st.error().plain(), c.error);
    }
    EXPECT_EQ(capture.messages(Level::info, kNfc), c.info) << int(c.version);
    EXPECT_EQ(capture.messages(Level::warn, kNfc), c.warn) << int(c.version);
  }
}

// A chip that is busy for 100 reads is ready on read 101 and passes. One that is busy for 101
// fails on that same read, because no further wait follows. The value -1 stands for a chip that
// doesn't get ready.
TEST(Mfrc522Init, ResetTimeoutAfterAHundredWaits) {
  struct Case {
    int power_down_reads;
    bool ok;
  } cases[] = {{100, true}, {101, false}, {-1, false}};
  for (const auto& c : cases) {
    nfc_testing::ModelReader r;
    r.model->set_power_down_reads(c.power_down_reads);
    auto st = r.make()->init();
    ASSERT_EQ(st.ok(), c.ok) << c.power_down_reads;
    const auto log = r.model->bus_log();
    // On the SPI bus the register number is shifted left by one and bit 7 marks a read, so
    // CommandReg (0x01) is read with address byte 0x82.
    const auto command_reads = std::count(log.begin(), log.end(), "T 82 00");
    const auto sleeps = r.recorded_sleeps();
    // The first two sleeps are the low and high part of the reset pulse, which is over before the
    // soft reset. Leaving them out gives 50 + 100 x 10 = 1050 ms for the timeout.
    const auto after_soft_reset = std::accumulate(sleeps.begin() + 2, sleeps.end(), std::chrono::nanoseconds(0));
    if (c.ok) {
      EXPECT_EQ(command_reads, 101);
    } else {
      EXPECT_EQ(st.error().plain(), "MFRC522 reset timeout");
      EXPECT_EQ(command_reads, 101) << "at most 101 reads";
      EXPECT_EQ(after_soft_reset, 1050ms) << "50 ms + 100 x 10 ms";
    }
  }
}

// `ops` is the number of bus operations that still succeed, so 0 breaks the first one. The eleven
// are the eight register writes plus the reads of CommandReg, TxControlReg and the version.
TEST(Mfrc522Init, AnSpiFailureEndsItWithThatError) {
  for (int ops : {0, 1, 5, 10}) {  // the 11th, the version read, is the last
    nfc_testing::ModelReader r;
    r.model->fail_spi_after(ops);
    auto st = r.make()->init();
    ASSERT_FALSE(st.ok()) << ops;
    EXPECT_EQ(st.error().plain(), "injected SPI failure");
  }
}

}  // namespace
