// A server's message on its way into a log line: every path that logs one quotes it with every
// identifier masked before the cut, and with its size; the card dialog shows it as written, cut
// with "…" alone.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/fingerprint_events.h"
#include "core/logging.h"
#include "detection/availability.h"
#include "detection/nfc_detection.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "unit/app/server_messages.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using core::log::Level;
using server_messages::kCard;
using server_messages::refusal;
using terminal_test::Rig;

const std::string kRoot = "velko_time_terminal_client";
const std::string kIdentify = "/api/time-terminal/identify";
const std::string kEnrollNfc = "/api/time-terminal/enroll/nfc";

// Answers requests to `path` with `reply`, all others as the sample company does.
void answer(Rig& rig, const std::string& path, const fake_server::Reply& reply) {
  // The path and the reply are copied because the handler is called after answer() has returned.
  // The rig is held by reference and must outlive the requests. Calling answer() again for the
  // next case puts the new reply in place.
  rig.server.set_handler([&rig, path, reply](const fake_server::RecordedRequest& request) {
    return request.path == path ? reply : rig.company.handle(request);
  });
}

// NFC is marked as available before the reader is built, and the reader gets a mirror of that
// property.
detection::NfcDetection card_reader(Rig& rig) {
  rig.ui->write("AppState", "nfc_available", true);
  return detection::NfcDetection{rig.api_client,           rig.database,
                                 rig.ui->main().as_weak(), rig.session,
                                 rig.buzzer.sender,        detection::mirror_nfc_available(rig.ui->main().as_weak())};
}

// One way a server message reaches the log. The expected line is line_before, the masked message
// and line_after, with nothing else in it.
struct Path {
  const char* name;
  Level level;
  std::string target;
  std::string line_before;  // the log line up to the message
  std::string line_after;
  // Chooses card_cases() over cases(), for the paths on which the terminal itself has read the
  // card.
  bool knows_the_card;
  // Makes the server refuse with `message` and takes the path; returns the text the screen shows
  // of it, where one shows it.
  std::function<std::optional<std::string>(Rig&, const std::string& message)> take;
};

std::vector<Path> paths() {
  return {
      {"a card's identification", Level::info, kRoot + "::detection", "Online NFC auth failed: ", ", trying offline",
       true,
       [](Rig& rig, const std::string& message) -> std::optional<std::string> {
         answer(rig, kIdentify, refusal(422, message, false));
         detection::NfcDetection reader = card_reader(rig);
         detection::handle_nfc_card(reader, "deadbeef");
         // Nothing on the screen to compare on this path; the message goes to the log alone.
         return std::nullopt;
       }},
      {"a card's enrolment", Level::error, kRoot + "::detection", "NFC enrollment failed: ", "", true,
       [](Rig& rig, const std::string& message) -> std::optional<std::string> {
         answer(rig, kEnrollNfc, refusal(400, message, true));
         detection::NfcDetection reader = card_reader(rig);
         // The card counts as an enrolment only with a session, its enrolment mode and the
         // enrolment screen in place, so all are set before it is presented.
         rig.session->begin("4");
         rig.session->update([](auto& s) { s.nfc_enrollment_mode = true; });
         rig.ui->write("AppState", "current_screen", 9);
         // The rig serves every case of a path. Without this reset the 4 left by the previous case
         // would end the wait below at once, and the old message would be read.
         rig.ui->write("AppState", "nfc_enroll_step", 0);
         detection::handle_nfc_card(reader, "deadbeef");
         EXPECT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "nfc_enroll_step").toInt() == 4; }));
         return rig.ui->read("AppState", "nfc_enroll_message").toString().toStdString();
       }},
      {"a PIN's identification", Level::warn, kRoot + "::auth", "Online PIN auth failed: ", ", trying offline", false,
       [](Rig& rig, const std::string& message) -> std::optional<std::string> {
         // The login's own result does not matter here; only the line logged about the refusal is
         // looked at.
         answer(rig, kIdentify, refusal(422, message, false));
         (void)rig.auth_manager->authenticate_pin("1234");
         return std::nullopt;
       }},
      {"a finger's identification", Level::error, kRoot, "Fingerprint auth failed: ", "", false,
       [](Rig& rig, const std::string& message) -> std::optional<std::string> {
         answer(rig, kIdentify, refusal(422, message, false));
         // With the fingerprint switched off the match would be ignored before any request was
         // sent.
         rig.ui->write("AppState", "fingerprint_available", true);
         FingerprintEvents handler{rig.api_client,
                                   rig.database,
                                   rig.ui->main().as_weak(),
                                   rig.session,
                                   rig.buzzer.sender,
                                   terminal_test::kTerminalId,
                                   detection::mirror_fingerprint_available(rig.ui->main().as_weak())};
         // Handled directly on this thread, without a worker or channel.
         handle_fingerprint_event(handler, auth::fingerprint::Match{7});
         return std::nullopt;
       }},
  };
}

std::string lower(std::string text) {
  // The cast matters because tolower is undefined for negative values, and the bytes of "…" are
  // negative where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The messages of `level` and `target` that begin as `before`.
std::vector<std::string> lines_of(const core::log::Capture& capture, Level level, const std::string& target,
                                  const std::string& before) {
  // Filtering by the beginning leaves out other lines of the same level and target, while a
  // message logged twice still shows as two entries.
  std::vector<std::string> found;
  for (const auto& m : capture.messages(level, target)) {
    if (m.starts_with(before)) found.push_back(m);
  }
  return found;
}

TEST(ServerMessageLog, EveryPathLogsTheMessageMaskedBeforeTheCut) {
  for (const Path& path : paths()) {
    // One rig for all cases of a path, so a take function must itself reset whatever an earlier
    // case left behind.
    Rig rig;
    const auto cases = path.knows_the_card ? server_messages::card_cases() : server_messages::cases();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ", " + c.what);
      // New for each case, so lines of the previous one are not found again.
      core::log::Capture capture;
      const std::optional<std::string> shown = path.take(rig, c.message);
      // Compares the whole list, so a missing line, a second one or a different cut all fail.
      EXPECT_EQ(lines_of(capture, path.level, path.target, path.line_before),
                std::vector<std::string>{path.line_before + c.logged + path.line_after});
      // Set by the card's enrolment alone. The same message is then checked in two forms:
      // c.logged, masked and with its size, and c.shown, as the dialog displays it.
      if (shown) {
        EXPECT_EQ(*shown, c.shown);
      }
      // No line quotes the card whole, whatever else the path logs.
      for (const auto& line : capture.lines()) EXPECT_EQ(lower(line).find(lower(kCard)), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace app
