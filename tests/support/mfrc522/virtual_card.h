#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mfrc522_model {

// CRC_A of ISO/IEC 14443-A (preset 0x6363), as {low, high}.
std::array<std::uint8_t, 2> crc_a(const std::uint8_t* data, std::size_t size);

// What the card sends back for one frame.
struct CardReply {
  std::vector<std::uint8_t> bytes;
  std::uint8_t valid_bits = 8;  // of the last byte
};

// An ISO/IEC 14443-3 type A card with a 4-, 7- or 10-byte UID: it answers REQA in IDLE, the
// anticollision and select of each cascade level in READY, and goes to HALT on HLTA, where it
// stays silent until it leaves the field.
class VirtualCard {
 public:
  enum class State { idle, ready, active, halted };

  explicit VirtualCard(std::vector<std::uint8_t> uid);

  const std::vector<std::uint8_t>& uid() const { return uid_; }
  State state() const { return state_; }
  // Back to IDLE, as when the card leaves the field and loses power.
  void power_off();

  // Misbehaviour for tests.
  void override_atqa(std::vector<std::uint8_t> atqa) { atqa_override_ = std::move(atqa); }
  // Answer of the anticollision of cascade level 1..3 in place of the real one.
  void override_anticollision(int level, std::vector<std::uint8_t> answer) {
    anticollision_override_[level] = std::move(answer);
  }

  std::optional<CardReply> receive(const std::vector<std::uint8_t>& frame, std::uint8_t tx_last_bits);

 private:
  int levels() const;                                          // 1, 2 or 3
  std::array<std::uint8_t, 4> cascade_bytes(int level) const;  // CT/UID bytes of a level (1-based)

  std::vector<std::uint8_t> uid_;
  State state_ = State::idle;
  int level_ = 1;  // the cascade level expected next
  std::optional<std::vector<std::uint8_t>> atqa_override_;
  std::map<int, std::vector<std::uint8_t>> anticollision_override_;
};

}  // namespace mfrc522_model
