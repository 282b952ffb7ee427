/*
 * Plays the card's side of the selection dialogue, one frame in and at most one answer out. A
 * wake-up frame moves it to READY, then each cascade level takes an anticollision and a select,
 * and the last select makes it ACTIVE. state_ and level_ decide which frame is accepted next, and
 * no answer stands for a silent card.
 */
#include "virtual_card.h"

namespace mfrc522_model {

// For 50 00 the register goes from 0x6363 to 0x037B and then 0xCD57, returned as {0x57, 0xCD}, the
// order in which the bytes are sent.
std::array<std::uint8_t, 2> crc_a(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0x6363;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i] ^ static_cast<std::uint8_t>(crc & 0xFF);
    b = static_cast<std::uint8_t>(b ^ (b << 4));
    crc = (crc >> 8) ^ (static_cast<std::uint32_t>(b) << 8) ^ (static_cast<std::uint32_t>(b) << 3) ^
          (static_cast<std::uint32_t>(b) >> 4);
    crc &= 0xFFFF;
  }
  return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

VirtualCard::VirtualCard(std::vector<std::uint8_t> uid) : uid_(std::move(uid)) {}

void VirtualCard::power_off() {
  state_ = State::idle;
  level_ = 1;
}

int VirtualCard::levels() const {
  return uid_.size() <= 4 ? 1 : uid_.size() <= 7 ? 2 : 3;
}

// Each level before the last carries three UID bytes behind the 0x88 tag, hence the step of 3. For
// 7 bytes, level 2 starts at u3. The UID must have 4, 7 or 10 bytes, because the last level reads
// four from its offset unchecked.
std::array<std::uint8_t, 4> VirtualCard::cascade_bytes(int level) const {
  // 4 bytes: u0..u3. 7 bytes: CT u0 u1 u2 | u3..u6. 10 bytes: CT u0 u1 u2 | CT u3 u4 u5 | u6..u9.
  const std::size_t offset = static_cast<std::size_t>(level - 1) * 3;
  if (level < levels()) return {0x88, uid_[offset], uid_[offset + 1], uid_[offset + 2]};
  return {uid_[offset], uid_[offset + 1], uid_[offset + 2], uid_[offset + 3]};
}

std::optional<CardReply> VirtualCard::receive(const std::vector<std::uint8_t>& frame, std::uint8_t tx_last_bits) {
  if (frame.size() == 1 && tx_last_bits == 7 && (frame[0] == 0x26 || frame[0] == 0x52)) {
    const bool wakeup = frame[0] == 0x52;
    // 0x26 wakes only an IDLE card, while 0x52 wakes a HALTED one as well. In READY or ACTIVE both
    // go unanswered and change nothing.
    if (state_ != State::idle && !(wakeup && state_ == State::halted)) return std::nullopt;
    state_ = State::ready;
    level_ = 1;
    if (atqa_override_) return CardReply{*atqa_override_, 8};
    return CardReply{{static_cast<std::uint8_t>(levels() == 1 ? 0x04 : levels() == 2 ? 0x44 : 0x84), 0x00}, 8};
  }
  if (state_ == State::halted || state_ == State::idle) return std::nullopt;

  const auto sel_level = [](std::uint8_t sel) { return sel == 0x93 ? 1 : sel == 0x95 ? 2 : sel == 0x97 ? 3 : 0; };
  if (state_ == State::ready && frame.size() == 2 && frame[1] == 0x20 && sel_level(frame[0]) == level_) {
    if (auto it = anticollision_override_.find(level_); it != anticollision_override_.end()) {
      return CardReply{it->second, 8};
    }
    const auto cl = cascade_bytes(level_);
    // The check byte is the XOR of the four bytes, so all five together XOR to 0.
    const std::uint8_t bcc = cl[0] ^ cl[1] ^ cl[2] ^ cl[3];
    return CardReply{{cl[0], cl[1], cl[2], cl[3], bcc}, 8};
  }
  if (state_ == State::ready && frame.size() == 9 && frame[1] == 0x70 && sel_level(frame[0]) == level_) {
    const auto crc = crc_a(frame.data(), 7);
    if (crc[0] != frame[7] || crc[1] != frame[8]) return std::nullopt;  // a corrupted frame is ignored
    const bool complete = level_ == levels();
    // 0x04 says that the UID is not complete, so the reader must go on to the next level.
    const std::uint8_t sak = complete ? 0x08 : 0x04;
    const auto sak_crc = crc_a(&sak, 1);
    if (complete) {
      state_ = State::active;
    } else {
      ++level_;
    }
    return CardReply{{sak, sak_crc[0], sak_crc[1]}, 8};
  }
  if (state_ == State::active && frame.size() == 4 && frame[0] == 0x50 && frame[1] == 0x00) {
    const auto crc = crc_a(frame.data(), 2);
    if (crc[0] == frame[2] && crc[1] == frame[3]) state_ = State::halted;
    return std::nullopt;  // HLTA is never answered
  }
  // Anything unexpected sends a card that is being selected back to IDLE.
  if (state_ == State::ready) power_off();
  // An ACTIVE card stays ACTIVE after a frame it does not know.
  return std::nullopt;
}

}  // namespace mfrc522_model
