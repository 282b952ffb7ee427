// A card on the register model travels the whole road: poller, card queue, detection loop, the
// loopback server or the cache, tone, session and the window's AppState.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/logging.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "unit/detection/nfc_path.h"

namespace detection {
namespace {

using namespace std::chrono_literals;
using hardware::BuzzerPattern;
using terminal_test::Rig;

TEST(NfcPath, ACardKnownToTheServerShowsTheActionScreen) {
  NfcPath path;
  // Digits left over from a half-typed PIN; identifying the card has to clear them, as the empty
  // pin_input below shows.
  path.rig.ui->write("AppState", "pin_input", "12");
  path.tap({0x04, 0xA1, 0xB2, 0xC3});
  // tap returns once the reader has halted the card, while the detection loop may still be waiting
  // for the server, so the screen is polled before anything else is read.
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.text("user_name"), "Anna Becker");
  EXPECT_EQ(path.text("work_state"), "stopped");
  EXPECT_EQ(path.text("work_time"), "");
  EXPECT_EQ(path.text("pin_input"), "");
  EXPECT_EQ(path.rig.session->snapshot().current_user_id, "1");
  EXPECT_EQ(path.rig.tones(), std::vector{BuzzerPattern::Success});
  const auto requests = path.rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/time-terminal/identify");
  // The four UID bytes travel as upper-case hex without separators: 04 A1 B2 C3 becomes 04A1B2C3.
  EXPECT_NE(requests[0].body.find("\"identifier\":\"04A1B2C3\""), std::string::npos);
}

TEST(NfcPath, WithTheServerRefusingTheCacheAnswersOrTheErrorScreenShows) {
  // With the server out of reach the answer has to come from the cache. Employee 3's card is
  // stored without a terminal and is found; employee 9's is stored for T-99 and is not, although
  // both are in the same cache.
  NfcPath path({.server_reachable = false});
  path.rig.cache_employee(3, "Lena Hoffmann", "paused");
  path.rig.cache_method(302, 3, "nfc", "0A0B0C0D");
  path.rig.cache_employee(9, "Other Terminal", "stopped");
  path.rig.cache_method(902, 9, "nfc", "11223344", "T-99");

  path.tap({0x0A, 0x0B, 0x0C, 0x0D});
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.text("user_name"), "Lena Hoffmann");
  EXPECT_EQ(path.text("work_state"), "paused");

  // Cards are matched only among methods of no terminal: one of another terminal is a miss.
  path.tap({0x11, 0x22, 0x33, 0x44});
  // The first card left the window on screen 2, so reaching 5 can only come from the second card.
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 5; }));
  EXPECT_EQ(path.text("error_message"), "Authentifizierung fehlgeschlagen: Mitarbeiter nicht gefunden");
  EXPECT_EQ(path.rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Error}));
  EXPECT_EQ(path.rig.session->snapshot().current_user_id, "3");  // a failure leaves the session
}

TEST(NfcPath, NotOfferedCardsAreIgnoredEvenInEnrolmentMode) {
  NfcPath path;
  path.rig.run_for(20ms);  // the loop has its copy of the switch; switching off must reach it
  path.rig.ui->write("AppState", "nfc_available", false);
  path.rig.session->begin("1");
  path.rig.session->update([](auto& s) { s.nfc_enrollment_mode = true; });
  // Capturing starts before the tap so that the message cannot slip past.
  core::log::Capture capture;
  path.tap({0x04, 0xA1, 0xB2, 0xC3});
  // An ignored card changes nothing on the window, so the log line is the sign that the loop has
  // dealt with it. Only after that do the checks for no request, no tone and an unchanged screen
  // mean anything.
  ASSERT_TRUE(path.rig.wait_until([&] { return capture.contains("NFC event ignored - NFC is disabled in settings"); }));
  EXPECT_EQ(path.rig.server.request_count(), 0u);
  EXPECT_TRUE(path.rig.tones().empty());
  EXPECT_EQ(path.screen(), 0);
}

TEST(NfcPath, EnrolmentRegistersTheCardThenReturnsToTheActionScreen) {
  NfcPath path;
  path.rig.session->begin("4");
  // Clearing last_activity here lets the final check prove that the return to the action screen
  // set it again.
  path.rig.session->update([](auto& s) {
    s.nfc_enrollment_mode = true;
    s.last_activity.reset();
  });
  path.rig.ui->write("AppState", "current_screen", 9);
  path.tap({0xde, 0xad, 0xbe, 0xef});
  // Enrolment ends in two stages: step 3 appears while screen 9 is still up, with the mode already
  // off, and the window goes back to screen 2 later without further input. That second wait
  // therefore has a longer limit of its own.
  ASSERT_TRUE(path.rig.wait_until([&] { return path.rig.ui->read("AppState", "nfc_enroll_step").toInt() == 3; }));
  EXPECT_EQ(path.screen(), 9);
  EXPECT_FALSE(path.rig.session->snapshot().nfc_enrollment_mode);
  const auto requests = path.rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/time-terminal/enroll/nfc");
  // The session holds the user as the string "4", but the request carries it as a JSON number,
  // next to the UID in upper-case hex.
  EXPECT_EQ(requests[0].body, R"({"user_id":4,"nfc_uid":"DEADBEEF"})");
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }, 15s));
  EXPECT_TRUE(path.rig.session->snapshot().last_activity.has_value());
  EXPECT_EQ(path.rig.tones(), std::vector{BuzzerPattern::Success});
}

// The session belongs to user 2 while the card is already Anna's, so the server turns the
// enrolment down and step 4 shows the reason. The mode must end with the refusal; if it stayed on,
// the next card would be sent for enrolment instead of bringing up Lena's action screen.
TEST(NfcPath, ARefusedEnrolmentEndsTheModeAndTheNextCardIdentifies) {
  NfcPath path;
  path.rig.session->begin("2");
  path.rig.session->update([](auto& s) { s.nfc_enrollment_mode = true; });
  path.rig.ui->write("AppState", "current_screen", 9);  // the dialog the enrolment reports to
  path.tap({0x04, 0xA1, 0xB2, 0xC3});                   // Anna's card
  ASSERT_TRUE(path.rig.wait_until([&] { return path.rig.ui->read("AppState", "nfc_enroll_step").toInt() == 4; }));
  EXPECT_EQ(path.text("nfc_enroll_message"), "Diese NFC-Karte ist bereits registriert");
  EXPECT_FALSE(path.rig.session->snapshot().nfc_enrollment_mode);

  // Another card (the reader reports a card again only after it has seen the field empty).
  path.tap({0x0A, 0x0B, 0x0C, 0x0D});
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.text("user_name"), "Lena Hoffmann");
  EXPECT_EQ(path.rig.tones(), (std::vector{BuzzerPattern::Error, BuzzerPattern::Success}));
}

TEST(NfcPath, EnrolmentModeEndsWithItsSession) {
  NfcPath path;
  path.rig.session->begin("4");
  path.rig.session->update([](auto& s) { s.nfc_enrollment_mode = true; });
  // Clearing the session has to drop the enrolment flag with it; otherwise Anna's card would be
  // treated as one to enrol, with no user to enrol it for.
  path.rig.session->clear();  // back to idle, or the time-out
  path.tap({0x04, 0xA1, 0xB2, 0xC3});
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.text("user_name"), "Anna Becker");
}

// No session was begun, so there is no user to register the card for. The loop refuses before
// contacting the server, hence the request count of zero, and unlike a refusal by the server this
// one leaves the mode on.
TEST(NfcPath, WithoutAnEmployeeTheEnrolmentIsRefusedAndTheModeStays) {
  NfcPath path;
  path.rig.session->update([](auto& s) { s.nfc_enrollment_mode = true; });
  path.rig.ui->write("AppState", "current_screen", 9);
  path.tap({0x04, 0xA1, 0xB2, 0xC3});
  ASSERT_TRUE(path.rig.wait_until([&] { return path.rig.ui->read("AppState", "nfc_enroll_step").toInt() == 4; }));
  EXPECT_EQ(path.text("nfc_enroll_message"), "Kein Benutzer angemeldet");
  EXPECT_TRUE(path.rig.session->snapshot().nfc_enrollment_mode);
  EXPECT_EQ(path.rig.server.request_count(), 0u);
  EXPECT_EQ(path.rig.tones(), std::vector{BuzzerPattern::Error});
}

}  // namespace
}  // namespace detection
