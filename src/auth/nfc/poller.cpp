/*
 * Watches the reader for cards and sends each newly seen UID, as hex text, into a channel.
 * NfcPoller::run() calls poll_card() once per period; that asks whether a card is present, lets
 * read_uid() collect the UID and then halts the card. run() keeps the last UID so that a card left
 * in place is not reported again, and counts consecutive reader failures to decide when to reset
 * the chip. The reader belongs to the polling thread alone once spawn() has taken it.
 */
#include "auth/nfc/poller.h"

#include <array>

#include "auth/nfc/mfrc522_registers.h"
#include "core/identifier_mask.h"
#include "core/logging.h"

namespace auth::nfc {
namespace {

constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kCascadeTag = 0x88;
constexpr std::array<std::uint8_t, 3> kSelectCodes = {0x93, 0x95, 0x97};
constexpr int kForgetAfterEmptyPolls = 4;

// Collects the UID over up to three cascade levels, each an anticollision followed by a select. A
// first byte of 0x88 marks an unfinished UID: that level gives three bytes and the next one
// follows. The lengths are therefore 4, 3 + 4 = 7 or 3 + 3 + 4 = 10 bytes, and a tag on the third
// level is invalid.
Mfrc522Result<std::vector<std::uint8_t>> read_uid(Mfrc522& reader) {
  std::vector<std::uint8_t> uid;
  for (std::size_t level = 0; level < kSelectCodes.size(); ++level) {
    const std::uint8_t sel = kSelectCodes[level];
    if (!reader.write_register(reg::CollReg, 0x80)) return Mfrc522Error::Internal;
    // The second byte tells the card how much is being sent: 0x20 is two whole bytes, so no part
    // of the UID yet. The 0x70 of the select frame is seven: code, length, four UID bytes and the
    // check byte.
    const std::array<std::uint8_t, 2> anticollision = {sel, 0x20};
    auto answer = reader.transceive(anticollision, 0);
    if (!answer) return answer.error();
    if (answer->bytes.empty()) return Mfrc522Error::Invalid;
    std::array<std::uint8_t, 5> b{};  // a short answer leaves zeros
    for (std::size_t i = 0; i < b.size() && i < answer->bytes.size(); ++i) b[i] = answer->bytes[i];

    std::array<std::uint8_t, 9> select = {sel, 0x70, b[0], b[1], b[2], b[3], b[4], 0, 0};
    // The checksum covers the first seven bytes only; the last two are its own place, low byte
    // first.
    auto crc = reader.calculate_crc(std::span(select).first(7));
    if (!crc) return crc.error();
    select[7] = (*crc)[0];
    select[8] = (*crc)[1];
    if (!reader.write_register(reg::CollReg, 0x80)) return Mfrc522Error::Internal;
    auto sak = reader.transceive(select, 0);
    if (!sak) return sak.error();
    if (sak->bytes.empty()) return Mfrc522Error::Invalid;

    if (b[0] == kCascadeTag) {
      if (level + 1 == kSelectCodes.size()) return Mfrc522Error::Invalid;
      uid.insert(uid.end(), {b[1], b[2], b[3]});
    } else {
      uid.insert(uid.end(), {b[0], b[1], b[2], b[3]});
      return uid;
    }
  }
  return Mfrc522Error::Invalid;  // not reached: level 3 either completes or is invalid
}

// A halted card ignores further REQA until it leaves the field, which keeps it from being read
// again on each poll. Failures are dropped because the UID has already been read.
void halt(Mfrc522& reader) {
  const std::array<std::uint8_t, 2> hlta = {0x50, 0x00};
  auto crc = reader.calculate_crc(hlta);
  if (!crc) return;
  const std::array<std::uint8_t, 4> frame = {0x50, 0x00, (*crc)[0], (*crc)[1]};
  (void)reader.transceive(frame, 0);  // a halted card does not answer
}

}  // namespace

NfcUidChannel make_nfc_uid_channel() {
  auto [sender, receiver] = core::make_channel<NfcUid>(kNfcUidCapacity);
  return {std::move(sender), std::move(receiver)};
}

NfcUid uid_text(std::span<const std::uint8_t> uid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  NfcUid text;
  text.reserve(uid.size() * 2);
  for (std::uint8_t byte : uid) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

CardPoll poll_card(Mfrc522& reader) {
  auto log = core::log::module("auth::nfc");
  // A card answers with protocol errors now and then; only a failure of the reader itself (its
  // bus) counts towards a reset.
  const auto failed = [](Mfrc522Error e) {
    // Timeouts and garbled answers become an empty poll with no error, so a restless card cannot
    // trigger a hardware reset.
    return CardPoll{std::nullopt, e == Mfrc522Error::Internal ? std::optional(e) : std::nullopt};
  };
  if (!reader.write_register(reg::CollReg, 0x80)) {
    log->debug("REQA failed: {}", to_string(Mfrc522Error::Internal));
    return failed(Mfrc522Error::Internal);
  }
  const std::array<std::uint8_t, 1> reqa = {kReqa};
  // REQA is a short frame of seven bits, and the card's answer must be two complete bytes.
  auto atqa = reader.transceive(reqa, 7);
  if (!atqa) {
    // A timeout is the usual result of an empty field and would otherwise fill the log.
    if (atqa.error() != Mfrc522Error::Timeout) log->debug("REQA failed: {}", to_string(atqa.error()));
    return failed(atqa.error());
  }
  if (atqa->bytes.size() != 2 || atqa->valid_bits != 8) {
    log->debug("REQA failed: {}", to_string(Mfrc522Error::Invalid));
    return {};
  }
  auto uid = read_uid(reader);
  if (!uid) {
    log->debug("Anticollision failed: {}", to_string(uid.error()));
    return failed(uid.error());
  }
  halt(reader);
  return {std::move(uid.value()), std::nullopt};
}

std::optional<std::vector<std::uint8_t>> read_card_uid(Mfrc522& reader) {
  return poll_card(reader).uid;
}

void NfcPoller::run(std::unique_ptr<Mfrc522> reader, core::Sender<NfcUid> cards, std::stop_token stop,
                    PollerTiming timing) {
  auto log = core::log::module("auth::nfc");
  const auto pause = [&](std::chrono::milliseconds d) {
    // A supplied sleep replaces the stoppable one, so a stop request is then noticed only after it
    // returns.
    if (timing.sleep) {
      timing.sleep(d);
    } else {
      core::sleep_for(stop, d);
    }
  };
  std::optional<std::vector<std::uint8_t>> remembered;
  int empty_polls = 0;
  int read_errors = 0;
  while (!stop.stop_requested()) {
    auto poll = poll_card(*reader);
    if (poll.read_error) {
      log->debug("NFC read error: {}", to_string(*poll.read_error));
      ++read_errors;
    } else {
      // Any poll without a reader failure restarts the count, even one that found no card.
      read_errors = 0;
    }
    if (auto& uid = poll.uid) {
      // A different card is reported at once, without waiting for the previous one to be
      // forgotten.
      if (uid != remembered) {
        NfcUid text = uid_text(*uid);
        log->info("NFC card detected: {}", core::masked_uid(text));
        if (!cards.send(std::move(text), stop)) {
          if (stop.stop_requested()) return;
          log->error("Failed to send NFC event - channel closed");
          return;
        }
        remembered = std::move(uid);
      }
      empty_polls = 0;
    } else {
      // Failed reads count as empty too. With the limit of 4, a card seen, missed three times and
      // seen again gives one event; missed four times, it is reported anew.
      if (empty_polls < kForgetAfterEmptyPolls) ++empty_polls;  // saturates; forgetting is what counts
      if (empty_polls >= kForgetAfterEmptyPolls) remembered.reset();
    }
    if (read_errors >= kReadErrorsBeforeReset) {
      // A glitch on the supply or the bus can leave the chip unconfigured; it comes back only
      // through a reset and a fresh initialisation.
      log->warn("NFC reader had {} consecutive errors, resetting hardware", read_errors);
      log->info("Resetting NFC reader hardware");
      core::Status reinitialised = reader->hardware_reset();
      // init() runs only if the reset line could be driven, and it pulses that line once more
      // itself.
      if (reinitialised) reinitialised = reader->init();
      if (!reinitialised)
        log->error("Failed to reinitialize NFC reader after reset: {}", reinitialised.error().plain());
      // Cleared even when the reset failed, so the next attempt comes only after another full run
      // of errors.
      read_errors = 0;
      pause(timing.after_reset);
    }
    pause(timing.period);
  }
}

core::OwnedThread NfcPoller::spawn(std::unique_ptr<Mfrc522> reader, core::Sender<NfcUid> cards, PollerTiming timing) {
  // The lambda is mutable because it moves its captures into run(), which leaves them empty: it
  // can be called only once.
  return core::OwnedThread("nfc poller", [reader = std::move(reader), cards = std::move(cards),
                                          timing = std::move(timing)](std::stop_token stop) mutable {
    run(std::move(reader), std::move(cards), std::move(stop), std::move(timing));
  });
}

}  // namespace auth::nfc
