// The detection threads' copies of the switches that offer NFC and fingerprints: made on the UI
// thread, as start-up makes them before its event loop runs, a copy holds the switch at once and
// follows every later write; a card read before the event loop's first turn is identified.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "auth/nfc/poller.h"
#include "core/logging.h"
#include "core/owned_thread.h"
#include "detection/availability.h"
#include "detection/nfc_detection.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"

namespace detection {
namespace {

using namespace std::chrono_literals;
using terminal_test::Rig;

struct Switch {
  const char* property;
  AvailabilityFlag (*mirror)(const ui::WeakWindow&);
};

TEST(Availability, ACopyMadeOnTheUiThreadHoldsTheSwitchAtOnceAndFollowsIt) {
  for (const Switch& s : {Switch{"nfc_available", &mirror_nfc_available},
                          Switch{"fingerprint_available", &mirror_fingerprint_available}}) {
    for (const bool offered : {true, false}) {
      SCOPED_TRACE(std::string(s.property) + (offered ? " on" : " off"));
      Rig rig;
      ASSERT_TRUE(rig.ui->write("AppState", s.property, offered));
      // No turn of the event loop between the copy and the reads.
      const AvailabilityFlag flag = s.mirror(rig.ui->main().as_weak());
      EXPECT_EQ(flag->load(), offered);
      ASSERT_TRUE(rig.ui->write("AppState", s.property, !offered));
      EXPECT_EQ(flag->load(), !offered);
      ASSERT_TRUE(rig.ui->write("AppState", s.property, offered));
      EXPECT_EQ(flag->load(), offered);
    }
  }
}

TEST(Availability, ACardReadBeforeTheEventLoopsFirstTurnIsIdentified) {
  Rig rig;
  ASSERT_TRUE(rig.ui->write("AppState", "nfc_available", true));
  core::log::Capture capture;
  auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
  core::OwnedThread loop = spawn_nfc_detection_task(std::move(receiver), rig.api_client, rig.database,
                                                    rig.ui->main().as_weak(), rig.session, rig.buzzer.sender);
  ASSERT_TRUE(sender.send("04A1B2C3"));
  // The UI thread waits here and runs no event: the loop must ask the server all the same.
  EXPECT_TRUE(rig.server.wait_for_requests(1, 10s));
  EXPECT_FALSE(capture.contains("NFC event ignored - NFC is disabled in settings"));
  loop.stop();
}

}  // namespace
}  // namespace detection
