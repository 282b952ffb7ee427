#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/spi.h"
#include "virtual_card.h"

namespace mfrc522_model {

// A register-level model of the MFRC522 behind the SPI interface: the command, interrupt, error,
// FIFO, bit-framing, CRC and version registers, the soft reset, the CRC coprocessor and the
// Transceive command delivering frames to the card in the field. Thread-safe: a test may change
// the field while a poller thread talks to the chip.
class Mfrc522Model final : public hardware::SpiBus {
 public:
  struct Write {
    std::uint8_t reg;
    std::uint8_t value;
    bool operator==(const Write&) const = default;
  };
  struct Exchange {
    std::vector<std::uint8_t> frame;
    std::uint8_t tx_last_bits;
  };

  Mfrc522Model();

  // hardware::SpiBus
  core::Status write(std::span<const std::uint8_t> bytes) override;
  core::Status transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) override;

  // The field: at most one card. Removing a card powers it off (it answers REQA again when back).
  void place(std::shared_ptr<VirtualCard> card);
  void remove();

  // Chip set-up.
  void set_version(std::uint8_t version);
  void set_tx_control(std::uint8_t value);
  // After a soft reset, CommandReg reads with PowerDown set this many times (-1: for ever).
  void set_power_down_reads(int reads);

  // Fault injection.
  // A supply glitch: every register back to its power-on value (timer, antenna and modes lost).
  void lose_configuration();
  void fail_spi_after(int operations);  // the n+1-th SPI operation from now on fails, and all after it
  // ErrorReg after an exchange with an answer: the next one, or the one after `skip` answers.
  void inject_error(std::uint8_t error_reg, int skip = 0);
  void set_extra_irq(std::uint8_t bits);       // OR-ed into ComIrqReg when an exchange completes
  void set_silent(bool silent);                // exchanges never complete: no RxIRq, no TimerIRq
  void set_crc_stuck_after(int computations);  // CalcCRC stops setting CRCIRq after n results (-1: never)
  // The next answer replaces whatever the card sends (also when it would be silent).
  void override_next_answer(CardReply reply);

  // Observation.
  std::vector<Write> writes() const;        // every register write (FIFO bytes as FIFODataReg writes)
  std::vector<Exchange> exchanges() const;  // every frame sent by Transceive
  // Every SPI operation as text: "W 02 0F" for a write, "T 88 00" for a transfer (bytes sent).
  std::vector<std::string> bus_log() const;
  std::size_t spi_operations() const;
  std::uint8_t reg(std::uint8_t address) const;
  void clear_log();

 private:
  std::uint8_t read_locked(std::uint8_t address);
  void write_locked(std::uint8_t address, std::uint8_t value);
  void run_command_locked(std::uint8_t command);
  void start_send_locked();
  void soft_reset_locked();

  mutable std::mutex mutex_;
  std::array<std::uint8_t, 64> regs_{};
  std::deque<std::uint8_t> fifo_;
  std::shared_ptr<VirtualCard> card_;
  std::uint8_t version_ = 0x92;
  std::uint8_t tx_control_default_ = 0x80;
  int power_down_reads_ = 0;
  int power_down_left_ = 0;
  int spi_fail_after_ = -1;
  std::optional<std::uint8_t> pending_error_;
  int pending_error_skip_ = 0;
  std::uint8_t extra_irq_ = 0;
  bool silent_ = false;
  int crc_left_ = -1;
  std::optional<CardReply> next_answer_;
  std::vector<Write> writes_;
  std::vector<Exchange> exchanges_;
  std::vector<std::string> bus_log_;
  std::size_t operations_ = 0;
};

// An SPI bus handing every operation to a shared model, so a test keeps the model while the
// reader owns the bus. `closed` (optional) becomes true when the reader releases the bus.
std::unique_ptr<hardware::SpiBus> bus_for(std::shared_ptr<Mfrc522Model> model,
                                          std::shared_ptr<std::atomic<bool>> closed = nullptr);

}  // namespace mfrc522_model
