/*
 * Simulates the reader chip in memory: bytes from the SPI bus are decoded into register reads and
 * writes, and some writes have side effects. Writing CommandReg can reset the chip or compute a
 * CRC, and setting StartSend while Transceive is the current command passes the FIFO content to
 * the card and puts its answer back into the FIFO. Public methods take the mutex and the _locked
 * ones expect it to be held, since it is not recursive. Injected faults and recorded traffic live
 * beside the registers and outlast a soft reset.
 */
#include "mfrc522_model.h"

#include <fmt/format.h>

#include "auth/nfc/mfrc522_registers.h"

namespace mfrc522_model {

namespace reg = auth::nfc::reg;

// No lock is needed here, as no other thread can know the object yet.
Mfrc522Model::Mfrc522Model() {
  soft_reset_locked();
}

// Restores the registers and empties the FIFO, but leaves the card, the injected faults and the
// logs alone. The count of PowerDown reads is loaded again on each reset.
void Mfrc522Model::soft_reset_locked() {
  regs_.fill(0);
  regs_[reg::CommandReg] = 0x20;
  regs_[reg::ComIrqReg] = 0x14;
  regs_[reg::DivIrqReg] = 0x00;
  regs_[reg::ModeReg] = 0x3F;
  regs_[reg::TxControlReg] = tx_control_default_;
  regs_[reg::TxASKReg] = 0x00;
  fifo_.clear();
  power_down_left_ = power_down_reads_;
}

namespace {
// Kind 'W' with the bytes 02 0F gives "W 02 0F".
std::string hex_line(char kind, std::span<const std::uint8_t> bytes) {
  std::string line(1, kind);
  for (std::uint8_t b : bytes) line += fmt::format(" {:02X}", b);
  return line;
}

// Forwards to the shared model, so destroying the bus ends only this reference and the test can go
// on inspecting the model.
class ModelBus final : public hardware::SpiBus {
 public:
  ModelBus(std::shared_ptr<Mfrc522Model> model, std::shared_ptr<std::atomic<bool>> closed)
      : model_(std::move(model)), closed_(std::move(closed)) {}
  ~ModelBus() override {
    if (closed_) closed_->store(true);
  }
  core::Status write(std::span<const std::uint8_t> bytes) override { return model_->write(bytes); }
  core::Status transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) override {
    return model_->transfer(tx, rx);
  }

 private:
  std::shared_ptr<Mfrc522Model> model_;
  std::shared_ptr<std::atomic<bool>> closed_;
};
}  // namespace

std::unique_ptr<hardware::SpiBus> bus_for(std::shared_ptr<Mfrc522Model> model,
                                          std::shared_ptr<std::atomic<bool>> closed) {
  return std::make_unique<ModelBus>(std::move(model), std::move(closed));
}

// The operation is counted and logged before any failure is decided, so failed attempts show up in
// the log too. Every byte after the first goes to the same address, which is how one write fills
// the FIFO.
core::Status Mfrc522Model::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  ++operations_;
  bus_log_.push_back(hex_line('W', bytes));
  // Zero is never counted down, so once reached every later operation fails; a negative value
  // never fails. With 2, two operations pass and the third fails.
  if (spi_fail_after_ == 0) return core::AppError::msg("injected SPI failure");
  if (spi_fail_after_ > 0) --spi_fail_after_;
  if (bytes.empty()) return {};
  // Bit 7 marks a read and bits 6 to 1 hold the address, so a first byte of 0x12 selects register
  // 0x09.
  const std::uint8_t address = (bytes[0] >> 1) & 0x3F;
  if ((bytes[0] & 0x80) != 0) return core::AppError::msg("model: read address in a write");
  for (std::size_t i = 1; i < bytes.size(); ++i) write_locked(address, bytes[i]);
  return {};
}

// For tx 88 00 the address is (0x88 >> 1) & 0x3F = 0x04, and that register's value lands in rx[1].
// Repeating the FIFO address in tx takes one FIFO byte per slot.
core::Status Mfrc522Model::transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) {
  std::lock_guard lock(mutex_);
  ++operations_;
  bus_log_.push_back(hex_line('T', tx));
  if (spi_fail_after_ == 0) return core::AppError::msg("injected SPI failure");
  if (spi_fail_after_ > 0) --spi_fail_after_;
  if (tx.size() != rx.size() || tx.empty()) return core::AppError::msg("model: bad transfer");
  rx[0] = 0;
  // Each address byte is answered in the next byte slot; the last byte only clocks out the answer.
  for (std::size_t i = 0; i + 1 < tx.size(); ++i) {
    if ((tx[i] & 0x80) == 0) return core::AppError::msg("model: write address in a read transfer");
    rx[i + 1] = read_locked((tx[i] >> 1) & 0x3F);
  }
  return {};
}

std::uint8_t Mfrc522Model::read_locked(std::uint8_t address) {
  switch (address) {
    case reg::CommandReg: {
      std::uint8_t value = regs_[reg::CommandReg];
      // A positive count is used up by reads of CommandReg, so 2 shows PowerDown twice and then
      // clears it. A negative count is never changed, so the bit stays set.
      if (power_down_left_ != 0) {
        if (power_down_left_ > 0) --power_down_left_;
        value |= reg::PowerDown;
      }
      return value;
    }
    case reg::FIFODataReg: {
      // An empty FIFO reads as 0 and is no error; only FIFOLevelReg tells this from a stored zero.
      if (fifo_.empty()) return 0;
      const std::uint8_t b = fifo_.front();
      fifo_.pop_front();
      return b;
    }
    case reg::FIFOLevelReg:
      return static_cast<std::uint8_t>(fifo_.size());
    case reg::VersionReg:
      return version_;
    default:
      return regs_[address];
  }
}

void Mfrc522Model::write_locked(std::uint8_t address, std::uint8_t value) {
  writes_.push_back({address, value});
  switch (address) {
    case reg::CommandReg:
      // The value is stored before the command runs, because a soft reset then replaces it with
      // the reset value.
      regs_[reg::CommandReg] = value & 0x3F;
      run_command_locked(value & 0x0F);
      break;
    case reg::ComIrqReg:
    case reg::DivIrqReg:
      // Bit 7 says whether the marked bits are set or cleared.
      if ((value & 0x80) != 0) {
        regs_[address] |= value & 0x7F;
      } else {
        // Marked bits are cleared and the others kept: writing 0x04 to 0x14 leaves 0x10.
        regs_[address] &= static_cast<std::uint8_t>(~value);
      }
      break;
    case reg::FIFODataReg:
      // A byte written to a full FIFO is dropped, though it is already in the write log.
      if (fifo_.size() < 64) fifo_.push_back(value);
      break;
    case reg::FIFOLevelReg:
      if ((value & reg::FlushBuffer) != 0) fifo_.clear();
      break;
    case reg::BitFramingReg: {
      const bool start = (value & reg::StartSend) != 0;
      // Stored before the send starts, because start_send_locked() takes the number of bits of the
      // last byte from this register.
      regs_[address] = value;
      if (start && (regs_[reg::CommandReg] & 0x0F) == reg::CmdTransceive) start_send_locked();
      break;
    }
    default:
      regs_[address] = value;
  }
}

void Mfrc522Model::run_command_locked(std::uint8_t command) {
  if (command == reg::CmdSoftReset) {
    soft_reset_locked();
  } else if (command == reg::CmdCalcCRC) {
    const std::vector<std::uint8_t> data(fifo_.begin(), fifo_.end());
    fifo_.clear();
    // When no computations are left, the FIFO has been consumed but CRCIRq stays unset and the
    // result registers keep their old values.
    if (crc_left_ == 0) return;
    if (crc_left_ > 0) --crc_left_;
    const auto crc = crc_a(data.data(), data.size());
    regs_[reg::CRCResultRegL] = crc[0];
    regs_[reg::CRCResultRegH] = crc[1];
    regs_[reg::DivIrqReg] |= reg::CRCIRq;
  }
}

// Completes the whole exchange within the register write that started it, so the next read already
// sees the answer or the timeout.
void Mfrc522Model::start_send_locked() {
  const std::vector<std::uint8_t> frame(fifo_.begin(), fifo_.end());
  fifo_.clear();
  const std::uint8_t tx_last_bits = regs_[reg::BitFramingReg] & 0x07;
  // Recorded ahead of the silent check, so a test sees frames that never reached a card.
  exchanges_.push_back({frame, tx_last_bits});
  if (silent_) return;

  std::optional<CardReply> reply;
  // Without the antenna driver pins (TxControlReg bits 0 and 1) no field reaches the card.
  const bool antenna_on = (regs_[reg::TxControlReg] & 0x03) == 0x03;
  if (card_ && antenna_on) reply = card_->receive(frame, tx_last_bits);
  // Used once, and even with no card or antenna. A card in the field has already handled the
  // frame, so its state moves on although its own answer is discarded.
  if (next_answer_) {
    reply = std::move(next_answer_);
    next_answer_.reset();
  }
  if (!reply) {
    // The timer started at the end of the transmission only when TModeReg's TAuto bit is set.
    if ((regs_[reg::TModeReg] & 0x80) != 0) regs_[reg::ComIrqReg] |= reg::TimerIRq;
    return;
  }
  for (std::uint8_t b : reply->bytes) {
    if (fifo_.size() < 64) fifo_.push_back(b);
  }
  // A full last byte is reported as 0 in the low three bits: valid_bits 8 & 0x07 is 0.
  regs_[reg::ControlReg] = static_cast<std::uint8_t>((regs_[reg::ControlReg] & ~0x07) | (reply->valid_bits & 0x07));
  regs_[reg::ErrorReg] = 0;
  // Only exchanges with an answer get here and count down. With skip 1 the first answer sees 1 and
  // passes, and the second sees 0 and gets the error.
  if (pending_error_ && pending_error_skip_-- == 0) {
    regs_[reg::ErrorReg] = *pending_error_;
    pending_error_.reset();
  }
  regs_[reg::ComIrqReg] |= static_cast<std::uint8_t>(reg::RxIRq | extra_irq_);
}

void Mfrc522Model::place(std::shared_ptr<VirtualCard> card) {
  std::lock_guard lock(mutex_);
  // Placing the same card again does not power it off, so it keeps its state.
  if (card_ && card_ != card) card_->power_off();
  card_ = std::move(card);
}

void Mfrc522Model::remove() {
  std::lock_guard lock(mutex_);
  if (card_) card_->power_off();
  card_.reset();
}

void Mfrc522Model::set_version(std::uint8_t version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

// Applies at once and also after later soft resets.
void Mfrc522Model::set_tx_control(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  tx_control_default_ = value;
  regs_[reg::TxControlReg] = value;
}

// Takes effect at the next soft reset; a countdown under way is not changed.
void Mfrc522Model::set_power_down_reads(int reads) {
  std::lock_guard lock(mutex_);
  power_down_reads_ = reads;
}

void Mfrc522Model::lose_configuration() {
  std::lock_guard lock(mutex_);
  soft_reset_locked();
  // The reset has just reloaded this count; clearing it makes the chip look awake with its
  // settings gone.
  power_down_left_ = 0;
}

void Mfrc522Model::fail_spi_after(int operations) {
  std::lock_guard lock(mutex_);
  spi_fail_after_ = operations;
}

void Mfrc522Model::inject_error(std::uint8_t error_reg, int skip) {
  std::lock_guard lock(mutex_);
  pending_error_ = error_reg;
  pending_error_skip_ = skip;
}

void Mfrc522Model::set_extra_irq(std::uint8_t bits) {
  std::lock_guard lock(mutex_);
  extra_irq_ = bits;
}

void Mfrc522Model::set_silent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void Mfrc522Model::set_crc_stuck_after(int computations) {
  std::lock_guard lock(mutex_);
  crc_left_ = computations;
}

void Mfrc522Model::override_next_answer(CardReply reply) {
  std::lock_guard lock(mutex_);
  next_answer_ = std::move(reply);
}

// Returns a copy made under the lock, so a test can walk through it while another thread keeps
// using the chip.
std::vector<Mfrc522Model::Write> Mfrc522Model::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<Mfrc522Model::Exchange> Mfrc522Model::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

std::size_t Mfrc522Model::spi_operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

// Gives the stored value without the side effects of a bus read: no FIFO byte is taken and no
// PowerDown read is used up.
std::uint8_t Mfrc522Model::reg(std::uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[address & 0x3F];
}

std::vector<std::string> Mfrc522Model::bus_log() const {
  std::lock_guard lock(mutex_);
  return bus_log_;
}

// The operation count is kept, so spi_operations() covers the model's whole life.
void Mfrc522Model::clear_log() {
  std::lock_guard lock(mutex_);
  writes_.clear();
  exchanges_.clear();
  bus_log_.clear();
}

}  // namespace mfrc522_model
