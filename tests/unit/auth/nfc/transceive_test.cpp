/*
 * Tests the frame exchange and the CRC calculation of the MFRC522 driver against a register model
 * that logs each bus operation. A test places a virtual card or arranges a fault in the model,
 * runs transceive or calculate_crc, and compares the result with the expected bytes or error.
 * Where the order of register accesses or the number of polls matters, it also reads the bus log
 * and the recorded sleeps. Arrangements have to be made before the call, because the exchange runs
 * to its end inside it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "auth/nfc/mfrc522_registers.h"
#include "model_reader.h"

namespace {

using namespace std::chrono_literals;
using auth::nfc::Mfrc522Error;
using Bytes = std::vector<std::uint8_t>;

// The REQA command is a short frame of 7 bits, which is why the tests pass 7 as the bit count
// along with it.
const Bytes kReqa = {0x26};

// The model belongs to the base class, which is constructed before the members, so make() can
// already use it when reader is initialised.
struct Initialised : nfc_testing::ModelReader {
  std::unique_ptr<auth::nfc::Mfrc522> reader = make();
  // Clears what init() left behind, so logs and sleep counts hold the tested call alone. EXPECT is
  // used because a fatal assertion cannot return from a constructor.
  Initialised() {
    EXPECT_TRUE(reader->init().ok());
    model->clear_log();
    sleeps->clear();
  }
};

// Pins the exact order of a successful exchange. The first byte of an entry is the register number
// shifted left by one, with the top bit set for reads: FIFOLevelReg 0x0A is 14 when written and 94
// when read.
TEST(Transceive, RegisterAccessesOnTheBus) {
  Initialised r;
  r.model->place(std::make_shared<mfrc522_model::VirtualCard>(Bytes{0x04, 0xA2, 0x2B, 0x91}));
  auto answer = r.reader->transceive(kReqa, 7);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->bytes, (Bytes{0x04, 0x00}));
  EXPECT_EQ(answer->valid_bits, 8);
  // StartSend is the top bit of BitFramingReg, so 07 becomes 87 to send and 07 again afterwards.
  // In the last transfer the address is sent once per byte wanted and closed by 00, because each
  // byte arrives one position after its address: two bytes need three.
  EXPECT_EQ(r.model->bus_log(), (std::vector<std::string>{
                                    "W 02 00",     // CommandReg := Idle
                                    "W 08 7F",     // ComIrqReg: clear all
                                    "T 94 00",     // FIFOLevelReg read ...
                                    "W 14 80",     // ... | FlushBuffer
                                    "W 12 26",     // FIFO: one burst
                                    "W 1A 07",     // BitFramingReg := last bits
                                    "W 02 0C",     // CommandReg := Transceive
                                    "T 9A 00",     // BitFramingReg read ...
                                    "W 1A 87",     // ... | StartSend
                                    "T 88 00",     // ComIrqReg: RxIRq
                                    "T 9A 00",     // BitFramingReg read ...
                                    "W 1A 07",     // ... & ~StartSend
                                    "T 8C 00",     // ErrorReg
                                    "T 94 00",     // FIFOLevelReg: 2
                                    "T 98 00",     // ControlReg
                                    "T 92 92 00",  // FIFO: one transfer of n + 1 bytes
                                }));
}

// The combined values fix the precedence when several bits are set: protocol comes first, then
// parity, buffer overflow and collision. So 0x03 is Protocol although the parity bit is set, and
// 0x18 is BufferOverflow although the collision bit is set.
TEST(Transceive, ErrorRegisterMapping) {
  struct Case {
    std::uint8_t error_reg;
    std::optional<Mfrc522Error> expected;
  } cases[] = {
      {0x00, std::nullopt},
      {0x04, std::nullopt},  // CRCErr is not examined
      {0x40, std::nullopt},
      {0x01, Mfrc522Error::Protocol},
      {0x03, Mfrc522Error::Protocol},
      {0x09, Mfrc522Error::Protocol},
      {0x02, Mfrc522Error::Parity},
      {0x0A, Mfrc522Error::Parity},
      {0x12, Mfrc522Error::Parity},
      {0x10, Mfrc522Error::BufferOverflow},
      {0x18, Mfrc522Error::BufferOverflow},
      {0x08, Mfrc522Error::Collision},
      {0x0C, Mfrc522Error::Collision},
  };
  for (const auto& c : cases) {
    Initialised r;
    // A card is present in every case, so an error can only come from the injected register value
    // and not from a timeout.
    r.model->place(std::make_shared<mfrc522_model::VirtualCard>(Bytes{1, 2, 3, 4}));
    r.model->inject_error(c.error_reg);
    auto answer = r.reader->transceive(kReqa, 7);
    if (c.expected) {
      ASSERT_FALSE(answer.ok()) << int(c.error_reg);
      EXPECT_EQ(answer.error(), *c.expected) << int(c.error_reg);
    } else {
      ASSERT_TRUE(answer.ok()) << int(c.error_reg);
      EXPECT_EQ(answer->bytes.size(), 2u);
    }
  }
}

TEST(Transceive, CompletionAndTimeouts) {
  {
    Initialised r;  // no card: the chip's timer fires
    auto answer = r.reader->transceive(kReqa, 7);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), Mfrc522Error::Timeout);
    // The timer's flag is already seen at the first poll, so the driver has no reason to wait.
    EXPECT_TRUE(r.recorded_sleeps().empty());
  }
  {
    Initialised r;  // a chip that never finishes: bounded by 2000 waits of 10 us
    r.model->set_silent(true);
    auto answer = r.reader->transceive(kReqa, 7);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), Mfrc522Error::Timeout);
    const auto sleeps = r.recorded_sleeps();
    EXPECT_EQ(sleeps.size(), 2000u);
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](auto d) { return d == 10us; }));
    const auto log = r.model->bus_log();
    // One poll more than there are waits, because the flags are read before the first wait and
    // again after the last one; the whole limit is 2000 times 10 us, or 20 ms of waiting.
    EXPECT_EQ(std::count(log.begin(), log.end(), "T 88 00"), 2001);
  }
  {
    Initialised r;  // RxIRq together with TimerIRq counts as complete
    r.model->place(std::make_shared<mfrc522_model::VirtualCard>(Bytes{1, 2, 3, 4}));
    r.model->set_extra_irq(0x01);
    EXPECT_TRUE(r.reader->transceive(kReqa, 7).ok());
  }
}

TEST(Transceive, EmptyFramesAndValidBits) {
  {
    Initialised r;
    auto answer = r.reader->transceive({}, 0);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), Mfrc522Error::Timeout) << "no card answers an empty frame";
    const auto log = r.model->bus_log();
    // 12 is the write address of the FIFO, so no entry may begin with it.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& l) { return l.starts_with("W 12"); }), 0)
        << "nothing written to the FIFO";
    EXPECT_NE(std::find(log.begin(), log.end(), "W 02 0C"), log.end()) << "Transceive still started";
    ASSERT_EQ(r.model->exchanges().size(), 1u);
    EXPECT_TRUE(r.model->exchanges()[0].frame.empty());
  }
  // Each row gives the reply of the card, then the number of bytes and the valid bits the driver
  // must report for it.
  struct Case {
    mfrc522_model::CardReply reply;
    std::size_t size;
    std::uint8_t valid_bits;
  } cases[] = {
      {{{}, 3}, 0, 3},      // FIFO level 0: an empty answer, valid bits as the chip says
      {{{0xAB}, 8}, 1, 8},  // RxLastBits 0 means 8
      {{{0x0B, 0x01}, 4}, 2, 4},
  };
  for (const auto& c : cases) {
    Initialised r;
    // Takes the place of a card's answer, so lengths and bit counts can be tried that REQA would
    // not produce.
    r.model->override_next_answer(c.reply);
    auto answer = r.reader->transceive(kReqa, 7);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->bytes, c.reply.bytes);
    EXPECT_EQ(answer->bytes.size(), c.size);
    EXPECT_EQ(answer->valid_bits, c.valid_bits);
  }
}

TEST(Transceive, AnyFailedBusOperationIsInternal) {
  // A successful exchange takes 16 bus operations; failing any one of them gives Internal.
  for (int ops = 0; ops < 16; ++ops) {
    Initialised r;
    r.model->place(std::make_shared<mfrc522_model::VirtualCard>(Bytes{1, 2, 3, 4}));
    // The number says how many operations still succeed: 0 breaks the very first write and 15 the
    // final read of the FIFO.
    r.model->fail_spi_after(ops);
    auto answer = r.reader->transceive(kReqa, 7);
    ASSERT_FALSE(answer.ok()) << ops;
    EXPECT_EQ(answer.error(), Mfrc522Error::Internal) << ops;
  }
}

TEST(CalculateCrc, ComputedByTheChipLowByteFirst) {
  Initialised r;
  auto crc = r.reader->calculate_crc(Bytes{0x50, 0x00});
  ASSERT_TRUE(crc.ok());
  // The low byte comes first, the order in which the two bytes follow the data in a frame.
  EXPECT_EQ(*crc, (std::array<std::uint8_t, 2>{0x57, 0xCD}));
  const auto log = r.model->bus_log();
  // Low result register (0x22) read before the high one (0x21).
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"T C4 00", "T C2 00"}));
}

TEST(CalculateCrc, TimeoutAndBusFailure) {
  {
    Initialised r;
    // With 0 the very first calculation already hangs, so the driver has to give up by its own
    // limit of 5000 waits.
    r.model->set_crc_stuck_after(0);
    auto crc = r.reader->calculate_crc(Bytes{0x50, 0x00});
    ASSERT_FALSE(crc.ok());
    EXPECT_EQ(crc.error(), Mfrc522Error::Timeout);
    EXPECT_EQ(r.recorded_sleeps().size(), 5000u);
  }
  {
    Initialised r;
    // The bus breaks in the middle of the calculation, which must be told apart from a calculation
    // that never finishes.
    r.model->fail_spi_after(3);
    auto crc = r.reader->calculate_crc(Bytes{0x50, 0x00});
    ASSERT_FALSE(crc.ok());
    EXPECT_EQ(crc.error(), Mfrc522Error::Internal);
  }
}

}  // namespace
