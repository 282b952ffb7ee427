#pragma once

// The card reader's road for tests: the register model, the polling thread and the detection loop
// running against a rig.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "auth/nfc/poller.h"
#include "core/owned_thread.h"
#include "detection/nfc_detection.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "unit/auth/nfc/model_reader.h"

namespace detection {

inline std::shared_ptr<mfrc522_model::VirtualCard> card(std::vector<std::uint8_t> uid) {
  return std::make_shared<mfrc522_model::VirtualCard>(std::move(uid));
}

// The rig with the card reader model, its polling thread and the detection loop running.
class NfcPath {
 public:
  explicit NfcPath(terminal_test::Rig::Options options = {}) : rig(options) {
    rig.ui->write("AppState", "nfc_available", true);
    auto reader = reader_model.make();
    EXPECT_TRUE(reader->init().ok());
    auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
    auto held = std::make_shared<std::unique_ptr<auth::nfc::Mfrc522>>(std::move(reader));
    auto cards = std::make_shared<core::Sender<auth::nfc::NfcUid>>(std::move(sender));
    poller = core::OwnedThread("test-poller", [held, cards](std::stop_token stop) {
      auth::nfc::PollerTiming timing;
      timing.period = std::chrono::milliseconds(10);
      auth::nfc::NfcPoller::run(std::move(*held), std::move(*cards), stop, timing);
    });
    loop = spawn_nfc_detection_task(std::move(receiver), rig.api_client, rig.database, rig.ui->main().as_weak(),
                                    rig.session, rig.buzzer.sender);
    rig.run_for(std::chrono::milliseconds(20));  // the loop's copy of the switch is taken on the UI thread
  }
  ~NfcPath() {
    loop.stop();
    poller.stop();
  }

  // Presents the card until the reader has read it (and halted it), then lifts it. The reader
  // reports a card again only after it has seen the field empty: tap another card next.
  void tap(std::vector<std::uint8_t> uid) {
    auto c = card(std::move(uid));
    reader_model.model->place(c);
    EXPECT_TRUE(rig.wait_until([&] { return c->state() == mfrc522_model::VirtualCard::State::halted; }))
        << "the reader never read the card";
    reader_model.model->remove();
  }

  int screen() { return rig.ui->read("AppState", "current_screen").toInt(); }
  QString text(const char* property) { return rig.ui->read("AppState", property).toString(); }

  terminal_test::Rig rig;
  nfc_testing::ModelReader reader_model;
  core::OwnedThread poller;
  core::OwnedThread loop;
};

}  // namespace detection
