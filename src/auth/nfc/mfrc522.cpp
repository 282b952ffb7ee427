/*
 * Operates the MFRC522 over SPI: resets and configures it, exchanges frames with a card and has
 * the chip compute checksums. transceive() and calculate_crc() each load the chip's one FIFO,
 * start a command and poll an interrupt flag, so one must finish before the other begins, and
 * init() has to succeed before either. Setup reports errors with a text, while card operations
 * reduce a bus failure to Mfrc522Error::Internal, which callers can tell from a misbehaving card.
 */
#include "auth/nfc/mfrc522.h"

#include <fmt/format.h>

#include "auth/nfc/mfrc522_registers.h"
#include "core/logging.h"

namespace auth::nfc {
namespace {

using namespace std::chrono_literals;

// Each limit counts sleeps: 100 of 10 ms make 1 s, 2000 of 10 us make 20 ms and 5000 of 10 us make
// 50 ms, plus the bus time of the reads between. The 20 ms must stay above the reception timer set
// in init(), or slow answers would be cut off early.
constexpr int kResetWaits = 100;
constexpr int kTransceiveWaits = 2000;
constexpr int kCrcWaits = 5000;

// Maps a failed register access of a card operation to its error kind.
#define NFC_TRY(expr)                           \
  do {                                          \
    if (!(expr)) return Mfrc522Error::Internal; \
  } while (false)

}  // namespace

Mfrc522::Mfrc522(std::unique_ptr<hardware::SpiBus> spi, std::unique_ptr<hardware::GpioOutput> reset,
                 hardware::Sleeper sleep)
    : spi_(std::move(spi)), reset_(std::move(reset)), sleep_(std::move(sleep)) {}

core::Status Mfrc522::write_register(std::uint8_t reg, std::uint8_t value) {
  const std::array<std::uint8_t, 2> bytes = {reg::write_address(reg), value};
  return spi_->write(bytes);
}

core::Result<std::uint8_t> Mfrc522::read_register(std::uint8_t reg) {
  // SPI shifts both ways at once: the byte received during the address is meaningless, and the
  // value arrives with the zero. For VersionReg, 0x37 goes out as 0xEE and the version comes back
  // in rx[1].
  const std::array<std::uint8_t, 2> tx = {reg::read_address(reg), 0x00};
  std::array<std::uint8_t, 2> rx = {0, 0};
  if (auto st = spi_->transfer(tx, rx); !st) return std::move(st).error();
  return rx[1];
}

core::Status Mfrc522::set_register_bits(std::uint8_t reg, std::uint8_t mask) {
  auto value = read_register(reg);
  if (!value) return std::move(value).error();
  return write_register(reg, static_cast<std::uint8_t>(*value | mask));
}

core::Status Mfrc522::clear_register_bits(std::uint8_t reg, std::uint8_t mask) {
  auto value = read_register(reg);
  if (!value) return std::move(value).error();
  return write_register(reg, static_cast<std::uint8_t>(*value & ~mask));
}

core::Status Mfrc522::write_fifo(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::vector<std::uint8_t> frame;
  frame.reserve(bytes.size() + 1);
  // One address serves the whole frame, since the chip keeps writing to the same register: three
  // data bytes go out as 0x12 followed by the three bytes.
  frame.push_back(reg::write_address(reg::FIFODataReg));
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  return spi_->write(frame);
}

core::Result<std::vector<std::uint8_t>> Mfrc522::read_fifo(std::size_t count) {
  if (count == 0) return std::vector<std::uint8_t>{};
  // One read address per byte wanted, then a zero to clock out the last byte.
  std::vector<std::uint8_t> tx(count, reg::read_address(reg::FIFODataReg));
  tx.push_back(0x00);
  std::vector<std::uint8_t> rx(tx.size(), 0);
  if (auto st = spi_->transfer(tx, rx); !st) return std::move(st).error();
  return std::vector<std::uint8_t>(rx.begin() + 1, rx.end());
}

core::Status Mfrc522::hardware_reset() {
  if (auto st = reset_->write(hardware::Level::low); !st) return st;
  sleep_(50ms);
  if (auto st = reset_->write(hardware::Level::high); !st) return st;
  sleep_(50ms);
  return {};
}

core::Status Mfrc522::init() {
  auto log = core::log::module("auth::nfc");
  if (auto st = hardware_reset(); !st) return st;

  if (auto st = write_register(reg::CommandReg, reg::CmdSoftReset); !st) return st;
  sleep_(50ms);
  // PowerDown reads as set until the chip is ready again after the soft reset, so the registers
  // below are not written before it clears.
  for (int waits = 0;; ++waits) {
    auto command = read_register(reg::CommandReg);
    if (!command) return std::move(command).error();
    if ((*command & reg::PowerDown) == 0) break;
    if (waits == kResetWaits) return core::AppError::msg("MFRC522 reset timeout");
    sleep_(10ms);
  }

  // The timer starts by itself after each transmission; with this prescaler and reload value a
  // card that does not answer ends the reception after about 15.5 ms. 100 % ASK, CRC preset 0x6363.
  constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 6> kSetup = {{
      {reg::TModeReg, 0x8D},
      {reg::TPrescalerReg, 0x3E},
      {reg::TReloadRegH, 0x00},
      {reg::TReloadRegL, 0x1E},
      {reg::TxASKReg, 0x40},
      {reg::ModeReg, 0x3D},
  }};
  // The timer figure follows from the table: the low half of 0x8D and 0x3E form the prescaler
  // 0xD3E = 3390, so a tick lasts (2 x 3390 + 1) / 13.56 MHz, about 0.5 ms, and the reload value
  // 0x1E = 30 runs out after 31 ticks.
  for (const auto& [r, value] : kSetup) {
    if (auto st = write_register(r, value); !st) return st;
  }

  auto tx_control = read_register(reg::TxControlReg);
  if (!tx_control) return std::move(tx_control).error();
  if ((*tx_control & 0x03) != 0x03) {
    if (auto st = write_register(reg::TxControlReg, static_cast<std::uint8_t>(*tx_control | 0x03)); !st) return st;
  }

  auto version = read_register(reg::VersionReg);
  if (!version) return std::move(version).error();
  switch (*version) {
    case 0x91:
      log->info("MFRC522 v1.0 detected");
      break;
    case 0x92:
      log->info("MFRC522 v2.0 detected");
      break;
    case 0x88:
      log->info("Fudan FM17522 clone detected");
      break;
    // A data line stuck low or high reads as one of these two values, so they count as no chip;
    // other unknown versions are accepted with a warning.
    case 0x00:
    case 0xFF:
      return core::AppError::msg(fmt::format("MFRC522 not responding (version: 0x{:02X})", *version));
    default:
      log->warn("Unknown MFRC522 version: 0x{:02X}", *version);
      break;
  }
  log->info("MFRC522 NFC reader initialized");
  return {};
}

// The order matters: idle stops the previous command, then old interrupt flags and FIFO bytes are
// cleared so that complete_transceive() cannot take them for this answer. StartSend works only
// with the Transceive command active, so it is set last.
Mfrc522Result<Received> Mfrc522::transceive(std::span<const std::uint8_t> data, std::uint8_t last_bits) {
  NFC_TRY(write_register(reg::CommandReg, reg::CmdIdle));
  NFC_TRY(write_register(reg::ComIrqReg, 0x7F));
  NFC_TRY(set_register_bits(reg::FIFOLevelReg, reg::FlushBuffer));
  NFC_TRY(write_fifo(data));
  // For last_bits 7 the register holds 0x07 here and 0x87 once sending starts. This write also
  // clears a StartSend left set by an exchange that timed out.
  NFC_TRY(write_register(reg::BitFramingReg, last_bits));
  NFC_TRY(write_register(reg::CommandReg, reg::CmdTransceive));
  NFC_TRY(set_register_bits(reg::BitFramingReg, reg::StartSend));
  return complete_transceive();
}

Mfrc522Result<Received> Mfrc522::complete_transceive() {
  for (int waits = 0;; ++waits) {
    auto irq = read_register(reg::ComIrqReg);
    NFC_TRY(irq);
    // Tested before the timer, so an answer found together with an expired timer still counts.
    if ((*irq & (reg::RxIRq | reg::IdleIRq)) != 0) break;
    if ((*irq & reg::TimerIRq) != 0 || waits == kTransceiveWaits) return Mfrc522Error::Timeout;
    sleep_(10us);
  }
  NFC_TRY(clear_register_bits(reg::BitFramingReg, reg::StartSend));

  auto error = read_register(reg::ErrorReg);
  NFC_TRY(error);
  if ((*error & (reg::ProtocolErr | reg::ParityErr | reg::BufferOvfl)) != 0) {
    if ((*error & reg::ProtocolErr) != 0) return Mfrc522Error::Protocol;
    if ((*error & reg::ParityErr) != 0) return Mfrc522Error::Parity;
    return Mfrc522Error::BufferOverflow;
  }
  if ((*error & reg::CollErr) != 0) return Mfrc522Error::Collision;

  auto level = read_register(reg::FIFOLevelReg);
  NFC_TRY(level);
  auto control = read_register(reg::ControlReg);
  NFC_TRY(control);
  // The chip reports a complete last byte as 0, which is returned as 8; 1 to 7 pass unchanged.
  const std::uint8_t rx_last_bits = *control & 0x07;
  auto bytes = read_fifo(*level);
  NFC_TRY(bytes);
  return Received{std::move(*bytes), rx_last_bits == 0 ? std::uint8_t{8} : rx_last_bits};
}

Mfrc522Result<std::array<std::uint8_t, 2>> Mfrc522::calculate_crc(std::span<const std::uint8_t> data) {
  NFC_TRY(write_register(reg::CommandReg, reg::CmdIdle));
  // With bit 7 clear, this write clears the marked flag. A leftover CRCIRq would otherwise end the
  // wait below at once, before the new result is there.
  NFC_TRY(write_register(reg::DivIrqReg, reg::CRCIRq));
  NFC_TRY(set_register_bits(reg::FIFOLevelReg, reg::FlushBuffer));
  NFC_TRY(write_fifo(data));
  NFC_TRY(write_register(reg::CommandReg, reg::CmdCalcCRC));
  for (int waits = 0;; ++waits) {
    auto irq = read_register(reg::DivIrqReg);
    NFC_TRY(irq);
    if ((*irq & reg::CRCIRq) != 0) break;
    if (waits == kCrcWaits) return Mfrc522Error::Timeout;
    sleep_(10us);
  }
  // The CRC command does not end by itself; idle stops it before the result is read.
  NFC_TRY(write_register(reg::CommandReg, reg::CmdIdle));
  auto low = read_register(reg::CRCResultRegL);
  NFC_TRY(low);
  auto high = read_register(reg::CRCResultRegH);
  NFC_TRY(high);
  return std::array<std::uint8_t, 2>{*low, *high};
}

}  // namespace auth::nfc
