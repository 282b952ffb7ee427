#include "api/body_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDigest = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BodyExcerpt, AShortEscapedMaskedHeadWithTheWholeSize) {
  struct Case {
    const char* what;
    std::string body;
    std::string shown;
  } cases[] = {
      {"short", "maintenance until noon", "maintenance until noon"},
      {"empty", "", ""},
      {"control characters", "a\nb\r\t\x1b[2J\x7f", "a\\nb\\r\\t\\x1b[2J\\x7f"},
      {"invalid UTF-8",
       "a\xff"
       "b",
       "a\uFFFDb"},
      {"exactly the limit", std::string(200, 'x'), std::string(200, 'x')},
      {"one past the limit", std::string(201, 'x'), std::string(200, 'x') + "\u2026 (201 bytes)"},
      {"30 MiB", std::string(std::size_t{30} << 20, 'x'), std::string(200, 'x') + "\u2026 (31457280 bytes)"},
      {"characters, not bytes", repeat("\u00e4", 300), repeat("\u00e4", 200) + "\u2026 (600 bytes)"},
      {"a card UID", R"({"identifier":"04a1b2c3"})", "{\"identifier\":\"\u2026B2C3\"}"},
      {"a PIN digest", R"({"identifier":")" + kDigest + R"("})", "{\"identifier\":\"\u2026\"}"},
      // A digest across the cut is masked whole, not shown in part.
      {"a digest at the cut", std::string(190, 'x') + kDigest, std::string(190, 'x') + "\u2026"},
      {"a digest past the window's end", std::string(798, 'y') + kDigest, std::string(200, 'y') + "\u2026 (862 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api::body_excerpt(c.body), c.shown) << c.what;
  }
}

// On a screen, the size would only puzzle the person at the terminal.
TEST(BodyExcerpt, AServersMessageIsOnlyCutForTheScreen) {
  EXPECT_EQ(api::message_head("Bereits eingestempelt"), "Bereits eingestempelt");
  EXPECT_EQ(api::message_head("Karte 04A1B2C3\n"), "Karte 04A1B2C3\n");  // shown to the person holding it
  EXPECT_EQ(api::message_head(repeat("\u00e4", 300)), repeat("\u00e4", 200) + "\u2026");
  EXPECT_EQ(api::message_head(std::string(201, 'x')), std::string(200, 'x') + "\u2026");
  EXPECT_EQ(api::shown_body_excerpt(std::string(305, 'x')), std::string(200, 'x') + "\u2026");
  EXPECT_EQ(api::shown_body_excerpt(R"({"identifier":"04a1b2c3"})"), "{\"identifier\":\"\u2026B2C3\"}");
}

// A message as a log line quotes it: every identifier masked before the cut, so that none is cut
// into a part that no masking knows any more.
TEST(BodyExcerpt, AServersMessageIsMaskedBeforeTheCutForTheLog) {
  const std::string cards = "cards C0:FF:EE:42 baddcafe 04-a1-b2-c3-d4-e5-f6 pins " + kDigest;
  const std::string cards_masked = "cards \u2026EE42 \u2026CAFE \u2026E5F6 pins \u2026";
  struct Case {
    const char* what;
    std::string message;
    std::string uid;
    std::string logged;
  } cases[] = {
      {"cards and a digest", cards, "", cards_masked},
      {"the same with a card named", cards, "DEADBEEF", cards_masked},
      {"control characters", "Karte\nunbekannt", "", "Karte\\nunbekannt"},
      {"a short message", "Bereits eingestempelt", "", "Bereits eingestempelt"},
      // The named card in a form no run has: only knowing it finds it.
      {"the named card, grouped", "Karte DEAD:BEEF unbekannt", "DEADBEEF", "Karte \u2026BEEF unbekannt"},
      // Across the cut at character 200: masked, never "DEADBEE".
      {"the named card at the cut", std::string(193, 'x') + "DEADBEEF" + std::string(9, 'y'), "DEADBEEF",
       std::string(193, 'x') + "\u2026BEEF" + "yy\u2026 (210 bytes)"},
      {"the named card, grouped, at the cut", std::string(193, 'x') + "dead beef" + std::string(9, 'y'), "DEADBEEF",
       std::string(193, 'x') + "\u2026BEEF" + "yy\u2026 (211 bytes)"},
      {"a card at the cut", std::string(194, 'x') + " C0:FF:EE:42 y", "",
       std::string(194, 'x') + " \u2026EE42\u2026 (208 bytes)"},
      {"a digest at the cut", std::string(150, 'x') + " " + kDigest + " y", "", std::string(150, 'x') + " \u2026 y"},
      {"a digest past the cut", std::string(190, 'x') + " " + kDigest + " " + std::string(100, 'y'), "",
       std::string(190, 'x') + " \u2026 " + std::string(7, 'y') + "\u2026 (356 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api::logged_message(c.message, c.uid), c.logged) << c.what;
  }
}

}  // namespace
