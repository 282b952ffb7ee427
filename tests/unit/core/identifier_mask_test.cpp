#include "core/identifier_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <random>
#include <regex>

#include <unistd.h>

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
      // Overlapping and repeated occurrences: every covered character goes.
      {"222222222222", "22222222", "\u20262222"},
      {"DEADBEDEADBEDE", "DEADBEDE", "\u2026BEDE"},
      {"x04A1B2C304A1B2C3y", "04A1B2C3", "x\u2026B2C3y"},
      {"ABABABABAB", "ABABABAB", "\u2026ABAB"},
      // Any letter case.
      {"deadbeef DeAdBeEf", "DEADBEEF", "\u2026BEEF \u2026BEEF"},
      {"uid=deadbeef.", "DeAdBeEf", "uid=\u2026BEEF."},
      // Separators between the pairs, also mixed and repeated.
      {"Karte DE:AD:BE:EF", "DEADBEEF", "Karte \u2026BEEF"},
      {"Karte de ad be ef!", "DEADBEEF", "Karte \u2026BEEF!"},
      {"DE-AD-BE-EF", "DEADBEEF", "\u2026BEEF"},
      {"DEAD:BEEF and DE: AD-BE EF", "DEADBEEF", "\u2026BEEF and \u2026BEEF"},
      {"04:D5:E6:F7:A1:B2:C3", "04D5E6F7A1B2C3", "\u2026B2C3"},
      // Every other way a UID is written between its pairs, and "0x" before them.
      {"DE.AD.BE.EF de_ad_be_ef DE,AD,BE,EF de/ad/be/ef", "DEADBEEF", "\u2026BEEF \u2026BEEF \u2026BEEF \u2026BEEF"},
      {"DE\u00a0AD\u00a0BE\u00a0EF DE\u2013AD\u2013BE\u2013EF", "DEADBEEF", "\u2026BEEF \u2026BEEF"},
      {"0xDE 0xAD 0xBE 0xEF, 0XDE,0Xad,0xbe,0XEF", "DEADBEEF", "\u2026BEEF, \u2026BEEF"},
      {"0xDEADBEEF", "DEADBEEF", "\u2026BEEF"},
      // Control bytes between the pairs, before the log escapes them and after.
      {"DE\tAD\001BE\177EF", "DEADBEEF", "\u2026BEEF"},
      {"DE\\tAD\\x01BE\\r\\nEF", "DEADBEEF", "\u2026BEEF"},
      // Only a whole escape separates, and "0x" only before a pair.
      {"DE\\x0AD\\BEEF DE0x0xADBEEF", "DEADBEEF", "DE\\x0AD\\BEEF DE0x0xADBEEF"},
      // A separator inside a pair, or around the UID, is no part of it.
      {"D:EADBEEF", "DEADBEEF", "D:EADBEEF"},
      {":DEADBEEF:", "DEADBEEF", ":\u2026BEEF:"},
      // The shown digits with the text after them would spell the UID again: masked again.
      {"EE:F0:BE:EF0BEEF", "EEF0BEEF", "\u2026B\u2026BEEF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::mask_uid_in(c.text, c.uid), c.masked) << c.text << " / " << c.uid;
  }
}

// A UID text that is no card's (a caller's mistake, or "…" from a text that was masked already)
// may even be found in its own masked form: the masking still returns. Each call runs in a child
// that an alarm ends, so a masking that never returns fails the test instead of hanging the suite.
TEST(IdentifierMask, ReturnsForAnyUidText) {
  struct Case {
    std::string text;
    std::string uid;
    std::string masked;
  } cases[] = {
      {"Karte \u2026 unbekannt", "\u2026", "Karte \u2026 unbekannt"},
      {"\u2026BEEF \u2026BEEF", "\u2026BEEF", "\u2026 \u2026"},
      {"a\xA6"
       "b",
       "\xA6", "a\u2026b"},  // one byte of the masked form itself
      {"x\x80\xA6y", "\x80\xA6", "x\u2026y"},
      {"uid ABCDEFGHIJ", "ABCDEFGHIJ", "uid \u2026GHIJ"},
      {"to: do: it", "TO", "\u2026: do: it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    ASSERT_EXIT(
        {
          alarm(10);
          (void)core::mask_uid_in(c.text, c.uid);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "no answer within 10 s";
    EXPECT_EQ(core::mask_uid_in(c.text, c.uid), c.masked);
  }
}

// An independent judge: the UID's pairs joined by any run of separators (a no-break space, an en
// dash, a control byte and its escape among them), "0x" before any pair, any letter case.
std::regex occurrence_pattern(const std::string& uid) {
  const std::string separators = R"((?:[:\- ._,/\x00-\x1f\x7f]|\\[nrt]|\\x[0-9a-f]{2}|)"
                                 "\u00a0|\u2013)*";
  std::string pattern;
  for (std::size_t i = 0; i < uid.size(); ++i) {
    if (i > 0 && i % 2 == 0) pattern += separators;
    if (i % 2 == 0) pattern += "(?:0x)?";
    pattern += uid[i];
  }
  return std::regex(pattern, std::regex::icase);
}

// Random UIDs over a small alphabet (so that they repeat and overlap themselves) in texts built of
// their own pieces, separators, case changes and other characters: no output holds the UID in any
// form, and a text with no occurrence comes back unchanged. The judge is std::regex, which is slow.
TEST(IdentifierMask, NoOutputHoldsTheUidInAnyForm) {
  std::mt19937 random(20261217);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string alphabets[] = {"2D", "DEA", "0123456789ABCDEF", "ABab"};
  const std::string noise[] = {":",      " ",    "-",     "\t",  ".",  "_",  ",", "/",  "\u00a0",
                               "\u2013", "\x01", "\\x1b", "\\n", "0x", ": ", "x", "\\", "\u2026"};
  std::size_t cases = 0;
  std::size_t masked = 0;
  const auto started = std::chrono::steady_clock::now();
  // A longer run for a figure: IDENTIFIER_MASK_ROUNDS=1000000.
  const char* asked = std::getenv("IDENTIFIER_MASK_ROUNDS");
  const long rounds = asked != nullptr ? std::atol(asked) : 4000;
  for (long round = 0; round < rounds; ++round) {
    const std::string& alphabet = alphabets[pick(4)];
    const std::size_t bytes = std::array<std::size_t, 3>{4, 7, 10}[static_cast<std::size_t>(pick(3))];
    std::string uid;
    for (std::size_t i = 0; i < 2 * bytes; ++i)
      uid += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];

    std::string text;
    for (int piece = pick(8); piece >= 0; --piece) {
      switch (pick(4)) {
        case 0: {  // the UID or a part of it, in some case, maybe with separators
          const std::size_t from = static_cast<std::size_t>(pick(3) == 0 ? pick(static_cast<int>(uid.size())) : 0);
          const bool separated = pick(3) == 0;
          for (std::size_t i = from; i < uid.size(); ++i) {
            if (separated && i > from && i % 2 == 0) text += noise[pick(14)];
            if (separated && i % 2 == 0 && pick(3) == 0) text += "0x";
            const char c = uid[i];
            text += pick(2) == 0 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
          }
          break;
        }
        case 1:
          text += noise[pick(18)];
          break;
        default:
          text += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
          break;
      }
    }
    const std::regex pattern = occurrence_pattern(uid);
    const std::string out = core::mask_uid_in(text, uid);
    ++cases;
    ASSERT_FALSE(std::regex_search(out, pattern)) << "uid " << uid << "\ntext " << text << "\nout  " << out;
    if (std::regex_search(text, pattern)) {
      ++masked;
    } else {
      ASSERT_EQ(out, text);
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  RecordProperty("cases", static_cast<int>(cases));
  RecordProperty("texts_with_an_occurrence", static_cast<int>(masked));
  RecordProperty("milliseconds", static_cast<int>(took.count()));
  EXPECT_GT(masked, cases / 4);  // the generator does reach the hard forms
}

TEST(IdentifierMask, RunsThatMayBeIdentifiersAreMaskedInTextsOfUnknownOrigin) {
  const std::string digest = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
  struct Case {
    std::string text;
    std::string masked;
  } cases[] = {
      {R"({"identifier":"04A1B2C3"})", "{\"identifier\":\"\u2026B2C3\"}"},
      {"card 04d5e6f7a1b2c3 and 0102030405060708090A", "card \u2026B2C3 and \u2026090A"},
      {"pin " + digest + " end", "pin \u2026 end"},
      {"DE:AD:BE:EF, de ad be ef; DE-AD-BE-EF", "\u2026BEEF, \u2026BEEF; \u2026BEEF"},
      // Pairs joined by more than one separator, as a card's own UID is found.
      {"card DE: AD: BE: EF.", "card \u2026BEEF."},
      {"C0 - FF - EE - 42 and 04::a1::b2::c3::d4", "\u2026EE42 and \u2026C3D4"},
      {"DE:AD:BE:EF: next", "\u2026BEEF: next"},  // separators after the last pair stay
      {"DE.AD.BE.EF de_ad_be_ef C0\u00a0FF\u00a0EE\u00a042", "\u2026BEEF \u2026BEEF \u2026EE42"},
      {"01:02:03:04:05:06:07:08:09:0A", "\u2026090A"},  // 20 digits, one letter
      {"01:02:03:04:05:06:07:08:09:0A:0B", "\u2026"},   // 22 digits: no UID
      {"DE\\x01AD\\x01BE\\x01EF", "\u2026BEEF"},        // split by control bytes, escaped
      {"DE\001AD\001BE\001EF", "\u2026BEEF"},           // and before the escaping
      // A run has one separator throughout: a change of separator ends it.
      {"DE:AD:BE:EF 01 02 03 04 05 06", "\u2026BEEF 01 02 03 04 05 06"},
      {"11:22-AB-CD-EF-01", "11:\u2026EF01"},
      // A digest however it is grouped, masked whole.
      {"pin 03ac6742 16f3e15c 761ee1a5 e255f067 953623c8 b388b445 9e13f978 d7c846f4.", "pin \u2026."},
      {"03ac674216f3e15c:761ee1a5e255f067:953623c8b388b445:9e13f978d7c846f4", "\u2026"},
      {"03ac674216f3e15c761ee1a5e255f067\\n953623c8b388b4459e13f978d7c846f4", "\u2026"},
      // Two UIDs side by side stay two masked UIDs; a UUID keeps its later groups.
      {"DEADBEEF CAFEBABE", "\u2026BEEF \u2026BABE"},
      {"id 0a1b2c3d-4e5f-4a1b-8c2d-3e4f5a6b7c8d", "id \u20262C3D-4e5f-4a1b-8c2d-\u20267C8D"},
      // Too short for a UID, no letter A-F, or no uniform pair form: left alone.
      {"id 1234567, at 2024-05-06T07:08:09Z", "id 1234567, at 2024-05-06T07:08:09Z"},
      {"Buchung nur 08:00 - 12:00 erlaubt, Pause 09:15-09:30", "Buchung nur 08:00 - 12:00 erlaubt, Pause 09:15-09:30"},
      {"Tel. 0049 30 12 34 56 78, Fax 30-12-34-56-79", "Tel. 0049 30 12 34 56 78, Fax 30-12-34-56-79"},
      {"01 02 03 04 05 06 07 08 09 10 11 12", "01 02 03 04 05 06 07 08 09 10 11 12"},
      {"Stand 2024-05-06 07:08:09, 06.05.24 07.08.09", "Stand 2024-05-06 07:08:09, 06.05.24 07.08.09"},
      {"DE:AD:BE and face", "DE:AD:BE and face"},
      {"ab 08:00:00 bis 12:00:00", "ab 08:00:00 bis 12:00:00"},
      {"Internal Server Error", "Internal Server Error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::mask_identifier_runs(c.text), c.masked) << c.text;
  }
}

}  // namespace
