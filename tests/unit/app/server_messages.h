#pragma once

// Messages a server may write for the person at the terminal, quoting identifiers: how a log line
// quotes each (masked before the cut, with the size) and how a screen shows it (as written, cut
// with "…" alone). The card paths tap kCard.
#include <string>
#include <vector>

#include "support/fake_server/fake_server.h"

namespace server_messages {

inline const std::string kCard = "DEADBEEF";
inline const std::string kDigest = "0a1799ef5c3b27d4e6f80912ab34cd56ef7890a1b2c3d4e5f60718293a4b5c6d";

struct Case {
  std::string what;
  std::string message;
  std::string logged;
  std::string shown;
};

inline std::string x(std::size_t n) {
  return std::string(n, 'x');
}

// Every path's cases.
inline std::vector<Case> cases() {
  const std::string cards = "cards C0:FF:EE:42 baddcafe 04-a1-b2-c3-d4-e5-f6 pins " + kDigest;
  const std::string across_the_cut = x(193) + "DEADBEEF" + std::string(9, 'y');
  const std::string digest_across_the_cut = x(150) + " " + kDigest + " y";
  return {
      {"cards and a PIN digest", cards, "cards \u2026EE42 \u2026CAFE \u2026E5F6 pins \u2026", cards},
      {"a UID across the cut", across_the_cut, x(193) + "\u2026BEEFyy\u2026 (210 bytes)", x(193) + "DEADBEE\u2026"},
      {"a digest across the cut", digest_across_the_cut, x(150) + " \u2026 y",
       x(150) + " " + kDigest.substr(0, 49) + "\u2026"},
  };
}

// The cases of the paths that know the card: its UID also in a form only knowing it finds.
inline std::vector<Case> card_cases() {
  std::vector<Case> all = cases();
  const std::string grouped = x(193) + "dead beef" + std::string(9, 'y');
  all.push_back({"the card's UID grouped, across the cut", grouped, x(193) + "\u2026BEEFyy\u2026 (211 bytes)",
                 x(193) + "dead be\u2026"});
  return all;
}

// The answer a failed request gets: `message` as the server's error message, at the top level
// (an identification's 422) or inside `data` (a 400).
inline fake_server::Reply refusal(int status, const std::string& message, bool enveloped) {
  const std::string quoted = "{\"message\":\"" + message + "\"}";
  return fake_server::Reply::json(status, enveloped ? "{\"data\":" + quoted + "}" : quoted);
}

}  // namespace server_messages
