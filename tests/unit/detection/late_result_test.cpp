// A slow identification's result never overwrites a session, or a screen, that began after it
// started; it still shows when the only thing that happened meanwhile was a time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "detection/nfc_detection.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"

namespace detection {
namespace {

using namespace std::chrono_literals;
using terminal_test::Rig;

struct SlowServer {
  explicit SlowServer(Rig& r) : rig(r) {
    rig.server.set_handler([this](const fake_server::RecordedRequest& request) {
      std::this_thread::sleep_for(400ms);
      return rig.company.handle(request);
    });
    rig.ui->write("AppState", "nfc_available", true);
    rig.run_for(20ms);
  }
  NfcDetection detection() {
    return NfcDetection{rig.api_client, rig.database,      rig.ui->main().as_weak(),
                        rig.session,    rig.buzzer.sender, mirror_nfc_available(rig.ui->main().as_weak())};
  }
  Rig& rig;
};

TEST(LateResult, ACardAnsweredAfterALaterIdentificationChangesNothing) {
  Rig rig;
  SlowServer slow(rig);
  NfcDetection d = slow.detection();
  rig.run_for(20ms);
  std::jthread card([&] { handle_nfc_card(d, "04a1b2c3"); });
  ASSERT_TRUE(rig.server.wait_for_requests(1, 15s));
  // Meanwhile a PIN identified Sofia and her action screen shows.
  rig.session->begin("5");
  rig.ui->write("AppState", "user_name", "Sofia Rossi");
  rig.ui->write("AppState", "current_screen", 2);
  card.join();
  rig.run_for(50ms);
  EXPECT_EQ(rig.session->snapshot().current_user_id, "5");
  EXPECT_EQ(rig.ui->read("AppState", "user_name").toString(), "Sofia Rossi");
  EXPECT_TRUE(rig.tones().empty());
}

TEST(LateResult, ACardTappedJustBeforeATimeOutStillShows) {
  Rig rig;
  SlowServer slow(rig);
  NfcDetection d = slow.detection();
  rig.run_for(20ms);
  rig.session->begin("2", session::SessionState::Clock::now() - 29s);
  std::jthread card([&] { handle_nfc_card(d, "04a1b2c3"); });
  ASSERT_TRUE(rig.server.wait_for_requests(1, 15s));
  ASSERT_TRUE(rig.session->clear_if_idle_for(1s).has_value());  // Jonas's session times out
  card.join();
  ASSERT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "current_screen").toInt() == 2; }));
  EXPECT_EQ(rig.ui->read("AppState", "user_name").toString(), "Anna Becker");
  EXPECT_EQ(rig.session->snapshot().current_user_id, "1");
}

}  // namespace
}  // namespace detection
