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

TEST(BodyExcerpt, AServersMessageIsOnlyCut) {
  EXPECT_EQ(api::message_head("Bereits eingestempelt"), "Bereits eingestempelt");
  EXPECT_EQ(api::message_head("Karte 04A1B2C3\n"), "Karte 04A1B2C3\n");  // shown to the person holding it
  EXPECT_EQ(api::message_head(repeat("\u00e4", 300)), repeat("\u00e4", 200) + "\u2026 (600 bytes)");
}

}  // namespace
