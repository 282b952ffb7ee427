#include "core/identifier_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(IdentifierMask, ShowsOnlyTheLastFourDigits) {
  struct Case {
    std::string uid;
    std::string shown;
  } cases[] = {
      {"04A1B2C3", "\u2026B2C3"},              // 4-byte UID
      {"04d5e6f7a1b2c3", "\u2026B2C3"},        // 7 bytes, as a server may write it
      {"0102030405060708090A", "\u2026090A"},  // 10 bytes
      {"A1B2C3", "\u2026"},                    // too short to show a part
      {"", "\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::masked_uid(c.uid), c.shown) << c.uid;
  }
}

TEST(IdentifierMask, MasksTheUidWhereverATextQuotesIt) {
  struct Case {
    std::string text;
    std::string uid;
    std::string masked;
  } cases[] = {
      {"Karte 04a1b2c3 unbekannt", "04A1B2C3", "Karte \u2026B2C3 unbekannt"},
      {"04A1B2C3/04A1B2C3", "04A1B2C3", "\u2026B2C3/\u2026B2C3"},
      {"04A1B2C", "04A1B2C3", "04A1B2C"},  // a part of it is no occurrence
      {"Mitarbeiter nicht gefunden", "04A1B2C3", "Mitarbeiter nicht gefunden"},
      {"text", "", "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::mask_uid_in(c.text, c.uid), c.masked) << c.text;
  }
}

}  // namespace
