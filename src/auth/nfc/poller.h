#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/nfc/mfrc522.h"
#include "core/channel.h"
#include "core/owned_thread.h"
#include "hardware/sleeper.h"

namespace auth::nfc {

// A presented card's UID: two upper-case hex digits per byte, no separators (8, 14 or 20 chars).
using NfcUid = std::string;

inline constexpr std::size_t kNfcUidCapacity = 10;

// The card queue from the poller to the detection loop; sending blocks while 10 UIDs wait.
struct NfcUidChannel {
  core::Sender<NfcUid> sender;
  core::Receiver<NfcUid> receiver;
};
NfcUidChannel make_nfc_uid_channel();

NfcUid uid_text(std::span<const std::uint8_t> uid);

// What one poll found: a UID, nothing (no card, or a card-level failure), or a read error: the
// reader itself failed (an SPI failure, `Internal`), which the hardware-reset recovery counts.
struct CardPoll {
  std::optional<std::vector<std::uint8_t>> uid;
  std::optional<Mfrc522Error> read_error;
};

// Asks the field for a card and reads its UID through the cascade levels, then halts it. Card
// failures are logged at DEBUG and give nothing.
CardPoll poll_card(Mfrc522& reader);
std::optional<std::vector<std::uint8_t>> read_card_uid(Mfrc522& reader);

// Read errors in a row after which the poller resets the reader's hardware and initialises it again.
inline constexpr int kReadErrorsBeforeReset = 10;

struct PollerTiming {
  std::chrono::milliseconds period{200};
  std::chrono::milliseconds after_reset{500};  // extra pause after a hardware reset
  // Empty: a sleep that a stop request ends at once.
  hardware::Sleeper sleep;
};

class NfcPoller {
 public:
  // The polling thread's body: reports each newly presented card once into `cards` and returns
  // when the queue is closed (or `stop` is requested); the reader is released on return.
  static void run(std::unique_ptr<Mfrc522> reader, core::Sender<NfcUid> cards, std::stop_token stop = {},
                  PollerTiming timing = {});

  // Starts `run` on a thread of its own; the returned owner stops and joins it.
  static core::OwnedThread spawn(std::unique_ptr<Mfrc522> reader, core::Sender<NfcUid> cards, PollerTiming timing = {});
};

}  // namespace auth::nfc
