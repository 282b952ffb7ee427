/*
 * Runs the NFC poller against a register model with virtual cards and checks which card numbers it
 * reports, what it logs and how it pauses. The poller's sleep function drives the tests: it is
 * called at the end of a poll, where it records the pause, changes the card in the field and
 * requests the stop once the script is used up. Except for the full-queue test, the poller
 * therefore runs in the test's own thread without real waiting. Reported numbers go through a
 * bounded queue, whose closing and filling up are tested as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "auth/nfc/poller.h"
#include "core/identifier_mask.h"
#include "core/logging.h"
#include "model_reader.h"

namespace {

using namespace std::chrono_literals;
using core::log::Level;
using mfrc522_model::VirtualCard;
using Bytes = std::vector<std::uint8_t>;

// The poller and the reader log under this same target.
const std::string kNfc = "velko_time_terminal_client::auth::nfc";

// The number of UID bytes (4, 7 or 10) decides how many anticollision levels the card needs: one,
// two or three.
std::shared_ptr<VirtualCard> card(Bytes uid) {
  return std::make_shared<VirtualCard>(std::move(uid));
}

// The poller's own INFO lines (the chip initialisation logs under the same target).
std::vector<std::string> detections(const core::log::Capture& capture) {
  std::vector<std::string> out;
  for (auto& m : capture.messages(Level::info, kNfc)) {
    if (m.starts_with("NFC card detected: ")) out.push_back(m);
  }
  return out;
}

// Runs the poller over a script, one character per poll: '.' an empty field, a letter the card
// of that name lying on the reader. The same letter in consecutive polls is the card left in
// place; a card lifted and put back shows a '.' between.
struct ScriptedPoller : nfc_testing::ModelReader {
  std::map<char, std::shared_ptr<VirtualCard>> cards = {
      {'A', card({0x04, 0xA2, 0x2B, 0x91})},
      {'B', card({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66})},
      {'C', card({0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09})},
  };
  std::string script;
  // The index of the poll now running. It goes up in the sleep function, after the poll has ended.
  std::size_t poll = 0;
  std::stop_source stop;
  std::function<void(std::size_t)> after_poll;  // optional, runs before the field changes
  // The pauses between polls. The reader's own waits during init are kept apart, in the inherited
  // `sleeps`.
  std::vector<std::chrono::nanoseconds> poller_sleeps;

  // A letter without a card makes `at` throw, so a typing error in a script fails the test and is
  // not taken for an empty field.
  void set_field(char c) {
    if (c == '.') {
      model->remove();
    } else {
      model->place(cards.at(c));
    }
  }

  // The returned function refers to this object, which must outlive the poller. With the script
  // "A." the first call raises `poll` to 1 and empties the field, and the second raises it to 2
  // and requests the stop.
  auth::nfc::PollerTiming timing() {
    auth::nfc::PollerTiming t;
    t.sleep = [this](std::chrono::nanoseconds d) {
      poller_sleeps.push_back(d);
      if (after_poll) after_poll(poll);
      if (++poll >= script.size()) {
        // The function returns here because no script character is left to put in the field.
        stop.request_stop();
        return;
      }
      set_field(script[poll]);
    };
    return t;
  }

  std::unique_ptr<auth::nfc::Mfrc522> ready_reader() {
    auto reader = make();
    // EXPECT is used because ASSERT needs a function that returns nothing.
    EXPECT_TRUE(reader->init().ok());
    return reader;
  }

  // Runs to the end of the script (or until the poller ends by itself).
  void run(core::Sender<auth::nfc::NfcUid> sender) {
    // The first field is set here since the sleep function runs only after a poll. An empty script
    // throws.
    set_field(script.at(0));
    auth::nfc::NfcPoller::run(ready_reader(), std::move(sender), stop.get_token(), timing());
  }

  // The queue is read after the poller has returned. It holds ten entries, so a script that
  // reports more than ten cards would block in the send for good.
  std::vector<std::string> run_collect(std::string s) {
    script = std::move(s);
    auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
    run(std::move(sender));
    std::vector<std::string> got;
    while (auto uid = receiver.try_recv()) got.push_back(*uid);
    return got;
  }
};

// The second example shows that leading zeros are kept, both of a byte and of the whole number.
TEST(NfcUidText, UpperCaseHexWithoutSeparators) {
  EXPECT_EQ(auth::nfc::uid_text(Bytes{0x04, 0xA2, 0x2B, 0x91}), "04A22B91");
  EXPECT_EQ(auth::nfc::uid_text(Bytes{0x00, 0x0F, 0xF0, 0xFF}), "000FF0FF");
}

// A card counts as new if it differs from the last one or if at least four polls without an answer
// lie before it. A halted card doesn't answer either: in "AAA.A" two halted polls and one empty
// one make three, so the last A is not reported, while "AAAA.A" has one more and reports it.
TEST(NfcPoller, CardPresentations) {
  const std::string A = "04A22B91", B = "04112233445566", C = "08010203040506070809";
  struct Case {
    std::string script;
    std::vector<std::string> reported;
  } cases[] = {
      {"A", {A}},
      {"B", {B}},             // 7 bytes, the cascade tag left out
      {"C", {C}},             // 10 bytes
      {"AAAAAAAAAA", {A}},    // lying on the reader: halted, reported once
      {"A...A", {A}},         // back after three empty polls: not again
      {"A....A", {A, A}},     // back after four: again
      {"AAA.A", {A}},         // empty polls count while it lies there too...
      {"AAAA.A", {A, A}},     // ...so after three halted polls and one away it is new
      {"A..A....A", {A, A}},  // the silent re-read restarts the count
      {"AB", {A, B}},         // another card at once
      {"ABA", {A, B, A}},
      {"A.B.C.A", {A, B, C, A}},
      {"....", {}},
  };
  for (const auto& c : cases) {
    // Capture and poller are created anew for each case, so no last card or log line carries over.
    core::log::Capture capture;
    ScriptedPoller p;
    EXPECT_EQ(p.run_collect(c.script), c.reported) << c.script;
    std::vector<std::string> detected;
    // The log shows the masked number while the queue carries the full one. A silent re-read must
    // not leave a line either, so the two lists have the same length.
    for (const auto& uid : c.reported) detected.push_back("NFC card detected: " + core::masked_uid(uid));
    EXPECT_EQ(detections(capture), detected) << c.script;
    // One pause of 200 ms follows each poll, whether or not a card was found, so the number of
    // pauses equals the length of the script.
    EXPECT_EQ(p.poller_sleeps, std::vector<std::chrono::nanoseconds>(c.script.size(), 200ms)) << c.script;
  }
}

// The last frame sent is the halt command 0x50 0x00 followed by its two CRC bytes. The halted
// state is what keeps a card left in place from answering the next poll.
TEST(NfcPoller, HaltsTheCardAfterReadingIt) {
  ScriptedPoller p;
  EXPECT_EQ(p.run_collect("A").size(), 1u);
  EXPECT_EQ(p.cards['A']->state(), VirtualCard::State::halted);
  const auto exchanges = p.model->exchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back().frame, (Bytes{0x50, 0x00, 0x57, 0xCD}));
}

// One CRC calculation still works and is used up by the select. The halt command's own CRC doesn't
// finish, so the frame isn't sent, but the card had already been read by then.
TEST(NfcPoller, WithoutAHaltCrcTheUidStillStands) {
  ScriptedPoller p;
  p.model->set_crc_stuck_after(1);  // the select's CRC only
  EXPECT_EQ(p.run_collect("A"), std::vector<std::string>{"04A22B91"});
  for (const auto& e : p.model->exchanges()) EXPECT_NE(e.frame.front(), 0x50) << "no HLTA sent";
}

TEST(NfcPoller, CardFailuresAreEmptyPollsLoggedAtDebug) {
  // The level belongs to a logger shared with the other tests, so it is set back at the end.
  core::log::get(kNfc)->set_level(spdlog::level::debug);
  // `debug` is the exact list of lines expected. Failures at the card give one line, whereas a
  // failed bus adds "NFC read error", the kind of error that leads to a hardware reset when it
  // repeats.
  struct Case {
    std::string name;
    std::function<void(ScriptedPoller&)> arrange;
    std::vector<std::string> debug;
  } cases[] = {
      {"no card", [](ScriptedPoller&) {}, {}},
      {"one-byte ATQA", [](ScriptedPoller& p) { p.cards['A']->override_atqa({0x04}); }, {"REQA failed: Invalid"}},
      {"ATQA with 4 valid bits",
       [](ScriptedPoller& p) {
         p.model->override_next_answer({{0x04, 0x00}, 4});
       },
       {"REQA failed: Invalid"}},
      {"collision on REQA", [](ScriptedPoller& p) { p.model->inject_error(0x08); }, {"REQA failed: Collision"}},
      {"parity on REQA", [](ScriptedPoller& p) { p.model->inject_error(0x02); }, {"REQA failed: Parity"}},
      {"bus fails at once",
       [](ScriptedPoller& p) { p.model->fail_spi_after(0); },
       {"REQA failed: Internal", "NFC read error: Internal"}},
      // The REQA takes 17 bus operations (CollReg and the exchange); the next one fails.
      {"bus fails in anticollision",
       [](ScriptedPoller& p) { p.model->fail_spi_after(17); },
       {"Anticollision failed: Internal", "NFC read error: Internal"}},
      {"collision in anticollision",
       [](ScriptedPoller& p) { p.model->inject_error(0x08, 1); },
       {"Anticollision failed: Collision"}},
      {"empty anticollision answer",
       [](ScriptedPoller& p) { p.cards['A']->override_anticollision(1, {}); },
       {"Anticollision failed: Invalid"}},
      {"cascade tag at level 3",
       [](ScriptedPoller& p) {
         // The ten-byte card is needed to reach level 3. The answer there carries a correct check
         // byte (0x88 ^ 7 ^ 8 ^ 9 = 0x8E), so the cascade tag is what makes it invalid: no fourth
         // level exists that it could point to.
         p.cards['A'] = card({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         p.cards['A']->override_anticollision(3, {0x88, 7, 8, 9, 0x88 ^ 7 ^ 8 ^ 9});
       },
       {"Anticollision failed: Invalid"}},
      {"protocol error on select",
       [](ScriptedPoller& p) { p.model->inject_error(0x01, 2); },
       {"Anticollision failed: Protocol"}},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    ScriptedPoller p;
    auto reader = p.ready_reader();  // initialised before the faults are armed
    // The fault is arranged before the field is set, as one case replaces card A with another.
    c.arrange(p);
    // With a script of one character the poller makes a single poll, so the lines captured stem
    // from one attempt.
    p.script = c.name == "no card" ? "." : "A";
    p.set_field(p.script[0]);
    auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
    auth::nfc::NfcPoller::run(std::move(reader), std::move(sender), p.stop.get_token(), p.timing());
    EXPECT_EQ(receiver.try_recv(), std::nullopt) << c.name;
    EXPECT_EQ(capture.messages(Level::debug, kNfc), c.debug) << c.name;
    EXPECT_EQ(p.poller_sleeps.size(), 1u) << c.name;
  }
  core::log::get(kNfc)->set_level(spdlog::level::info);
}

// Three bytes are filled up to five, four of UID and one check byte. The check still holds: 0x11 ^
// 0x22 ^ 0x33 = 0x00, the same as the padded last byte.
TEST(NfcPoller, AShortAnticollisionAnswerIsPaddedWithZeros) {
  ScriptedPoller p;
  p.cards['A']->override_anticollision(1, {0x11, 0x22, 0x33});
  EXPECT_EQ(p.run_collect("A"), std::vector<std::string>{"11223300"});
  bool select_seen = false;
  for (const auto& e : p.model->exchanges()) {
    // A select frame has nine bytes: 0x93 and 0x70, the five bytes from the anticollision, and two
    // of CRC.
    if (e.frame.size() == 9 && e.frame[0] == 0x93 && e.frame[1] == 0x70) {
      EXPECT_EQ(Bytes(e.frame.begin() + 2, e.frame.begin() + 7), (Bytes{0x11, 0x22, 0x33, 0x00, 0x00}));
      select_seen = true;
    }
  }
  // Without this flag the test would also pass if no select had been sent at all.
  EXPECT_TRUE(select_seen);
}

// The poller notices the closed queue only when it has something to send. A's return after three
// empty polls is not reported, so it goes unnoticed until B at index 5.
TEST(NfcPoller, AClosedQueueEndsTheThreadAtTheNextNewCard) {
  core::log::Capture capture;
  ScriptedPoller p;
  auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
  // The detection loop goes away after the first card; A comes back silently, B ends the poller.
  p.after_poll = [&receiver = receiver](std::size_t poll) {
    if (poll == 0) receiver.close();
  };
  p.script = "A...AB.....";
  p.run(std::move(sender));
  EXPECT_EQ(detections(capture),
            (std::vector<std::string>{"NFC card detected: \u20262B91", "NFC card detected: \u20265566"}));
  EXPECT_EQ(capture.messages(Level::error, kNfc),
            std::vector<std::string>{"Failed to send NFC event - channel closed"});
  // The polls with index 0 to 4 ended with a pause, the sixth did not.
  EXPECT_EQ(p.poller_sleeps.size(), 5u) << "ended at once, without the sleep, at poll 6";
  EXPECT_FALSE(p.stop.stop_requested()) << "ended by itself";
  EXPECT_TRUE(p.bus_closed->load()) << "the reader is released when the poller returns";
}

TEST(NfcPoller, AFullQueueBlocksThePollerWithoutLosingTheCard) {
  core::log::Capture capture;
  ScriptedPoller p;
  std::vector<std::string> expected;
  p.script.clear();
  // Eleven cards, one more than the queue holds. They differ in the last byte, which the masked
  // number still shows, so each has its own log line.
  for (std::uint8_t i = 0; i < 11; ++i) {
    const char name = static_cast<char>('a' + i);
    p.cards[name] = card({0x10, 0x20, 0x30, i});
    p.script += name;
    expected.push_back(auth::nfc::uid_text(Bytes{0x10, 0x20, 0x30, i}));
  }
  auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
  std::atomic<bool> finished{false};
  // The poller needs a thread of its own here because its send blocks until the test takes
  // something out. The lambda is mutable so that the sender can be moved on.
  std::thread poller([&, s = std::move(sender)]() mutable {
    p.run(std::move(s));
    finished = true;
  });

  // Ten wait in the queue; the eleventh has been read and its send blocks.
  const std::string eleventh = "NFC card detected: " + core::masked_uid(expected.back());
  // The detection line is logged before the send, so it shows that the eleventh card was read. The
  // loop waits up to 5 s for it.
  for (int i = 0; i < 500 && !capture.contains(eleventh); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(capture.contains(eleventh));
  EXPECT_EQ(receiver.size(), 10u);
  // An unchanged count of bus operations shows that the poller really stands still and doesn't go
  // on reading while it drops cards.
  const auto operations = p.model->spi_operations();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(p.model->spi_operations(), operations) << "no polling while the send blocks";
  EXPECT_FALSE(finished.load());

  std::vector<std::string> got;
  // The first receive makes room and releases the blocked send. Order and number of the cards must
  // come out unchanged.
  for (int i = 0; i < 11; ++i) {
    auto uid = receiver.recv_for(2s);
    ASSERT_TRUE(uid.has_value()) << i;
    got.push_back(*uid);
  }
  poller.join();
  EXPECT_EQ(got, expected);
}

// A supply glitch wedges the chip: its bus fails and its registers are lost. Holding the reset
// line low clears it (when `reset_heals`); the poller must get there by itself.
TEST(NfcPoller, TenReadErrorsResetTheReaderHardwareAndCardsAreReadAgain) {
  const struct {
    std::string name;
    bool reset_heals;
  } cases[] = {{"the reset clears the chip", true}, {"the chip stays wedged", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::log::get(kNfc)->set_level(spdlog::level::debug);
    core::log::Capture capture;
    nfc_testing::ModelReader m;
    hardware::testing::FakeGpioController gpio(m.board);
    auto reset_line = gpio.output(24, hardware::Level::high);
    ASSERT_TRUE(reset_line.ok());
    auto reader = std::make_unique<auth::nfc::Mfrc522>(
        mfrc522_model::bus_for(m.model), std::move(*reset_line), [&](std::chrono::nanoseconds) {
          // The glitch is cleared only while the line is held low, as with a real reset. The
          // registers are lost again at that moment, so cards can be read afterwards only if the
          // poller also repeats the initialisation.
          if (c.reset_heals && m.board->output_level(24) == hardware::Level::low) {
            m.model->fail_spi_after(-1);
            m.model->lose_configuration();
          }
        });
    ASSERT_TRUE(reader->init().ok());
    // The first init has already pulsed the line, so its changes are left out of the later
    // comparison.
    const std::size_t pin_changes_at_start = m.board->output_history(24).size();
    m.model->place(card({0x04, 0xA2, 0x2B, 0x91}));
    m.model->lose_configuration();
    // The bus fails from here on. This comes last, after init and after the card was placed, so
    // the first poll already meets the error.
    m.model->fail_spi_after(0);

    std::vector<std::chrono::milliseconds> pauses;
    std::stop_source stop;
    auth::nfc::PollerTiming timing;
    timing.sleep = [&](std::chrono::nanoseconds d) {
      pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
      // The 14 pauses are 9 usual ones, the 500 ms of the reset and 4 more, which makes 13 polls
      // in all.
      if (pauses.size() >= 14) stop.request_stop();
    };
    auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
    auth::nfc::NfcPoller::run(std::move(reader), std::move(sender), stop.get_token(), timing);

    // Nine polls with their usual pause; the tenth error brings the reset, its pause, then the usual one.
    std::vector<std::chrono::milliseconds> expected_pauses(9, 200ms);
    expected_pauses.insert(expected_pauses.end(), {500ms, 200ms, 200ms, 200ms, 200ms});
    EXPECT_EQ(pauses, expected_pauses);
    // Exactly one warning is expected. In the wedged case three more errors follow the reset, and
    // they would bring a second warning at once if the count did not start again from zero.
    EXPECT_EQ(capture.messages(Level::warn, kNfc),
              std::vector<std::string>{"NFC reader had 10 consecutive errors, resetting hardware"});
    const auto info = capture.messages(Level::info, kNfc);
    EXPECT_NE(std::find(info.begin(), info.end(), "Resetting NFC reader hardware"), info.end());
    // The poller's own pulse, then the one that starts the initialisation.
    const auto pin = m.board->output_history(24);
    // The size is checked before the iterator is advanced. Both cases show the same four changes,
    // since a new initialisation begins with its pulse and fails later, on the bus.
    ASSERT_GE(pin.size(), pin_changes_at_start + 4);
    EXPECT_EQ(std::vector(pin.begin() + static_cast<std::ptrdiff_t>(pin_changes_at_start), pin.end()),
              (std::vector{hardware::Level::low, hardware::Level::high, hardware::Level::low, hardware::Level::high}));
    const auto debug = capture.messages(Level::debug, kNfc);
    // Of the 13 polls, ten fail before the reset. The healed chip reads without error in the last
    // three, the wedged one fails in these too.
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "NFC read error: Internal"), c.reset_heals ? 10 : 13);
    if (c.reset_heals) {
      EXPECT_EQ(receiver.try_recv(), std::optional<std::string>("04A22B91")) << "read again after the reset";
      EXPECT_TRUE(capture.messages(Level::error, kNfc).empty());
      // Register 0x14 is TxControlReg, whose two lowest bits are the antenna drivers.
      EXPECT_EQ(m.model->reg(0x14) & 0x03, 0x03) << "initialised again: the antenna is on";
    } else {
      EXPECT_EQ(receiver.try_recv(), std::nullopt);
      EXPECT_EQ(capture.messages(Level::error, kNfc),
                std::vector<std::string>{"Failed to reinitialize NFC reader after reset: injected SPI failure"});
    }
    core::log::get(kNfc)->set_level(spdlog::level::info);
  }
}

}  // namespace
