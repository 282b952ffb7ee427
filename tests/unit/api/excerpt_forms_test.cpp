// How a server's text is quoted, in the log and on the screen: ordinary text (times, dates,
// numbers written in pairs) stays as written; the tapped card's UID goes in every written form,
// and so does any identifier the text spells with a letter A-F, and a PIN digest however grouped.
#include <gtest/gtest.h>

#include <string>

#include "api/body_excerpt.h"

namespace {

const std::string kCard = "04A1B2C3";  // the card the request named
const std::string kDigest = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";

// The digest in groups of `size` digits joined by `separator`.
std::string grouped(std::size_t size, const std::string& separator) {
  std::string out;
  for (std::size_t at = 0; at < kDigest.size(); at += size) {
    if (at > 0) out += separator;
    out += kDigest.substr(at, size);
  }
  return out;
}

struct Row {
  const char* what;
  std::string text;
  std::string shown;  // the same in a log line and on the screen: every row is short
};

// Every rendering of a server's text that masks: the log's two and the screen's.
void expect_rendered(const Row& row) {
  SCOPED_TRACE(row.what);
  EXPECT_EQ(api::body_excerpt(row.text, kCard), row.shown);
  EXPECT_EQ(api::logged_message(row.text, kCard), row.shown);
  EXPECT_EQ(api::shown_body_excerpt(row.text, kCard), row.shown);
}

TEST(ExcerptForms, OrdinaryTextStaysAsWritten) {
  const Row rows[] = {
      {"a time range", "Buchung nur 08:00 - 12:00 erlaubt", "Buchung nur 08:00 - 12:00 erlaubt"},
      {"a time range without spaces", "Pause 09:15-09:30", "Pause 09:15-09:30"},
      {"times in a list", "Schichten 06:00 14:00 22:00", "Schichten 06:00 14:00 22:00"},
      {"a time range with an en dash", "Pause 09:15\u201309:30", "Pause 09:15\u201309:30"},
      {"a phone number in pairs", "R\u00fcckruf unter 0049 30 12 34 56 78", "R\u00fcckruf unter 0049 30 12 34 56 78"},
      {"a number in pairs, one separator", "Durchwahl 12-34-56-78", "Durchwahl 12-34-56-78"},
      {"a date and a time", "Stand 2024-05-06 07:08:09", "Stand 2024-05-06 07:08:09"},
      {"dates with dots", "Zeitraum 01.02.24 - 28.02.24", "Zeitraum 01.02.24 - 28.02.24"},
      {"a time stamp", "at 2024-05-06T07:08:09Z", "at 2024-05-06T07:08:09Z"},
      {"digits of the card apart", "Karte 04 A1 und B2 C3", "Karte 04 A1 und B2 C3"},
      {"too few pairs", "Code AB:CD:EF", "Code AB:CD:EF"},
  };
  for (const auto& row : rows) expect_rendered(row);
}

TEST(ExcerptForms, TheTappedCardIsMaskedInEveryWrittenForm) {
  const Row rows[] = {
      {"together", "Karte 04a1b2c3 gesperrt", "Karte \u2026B2C3 gesperrt"},
      {"colons", "Karte 04:a1:b2:c3", "Karte \u2026B2C3"},
      {"colons and spaces", "Karte 04: A1: B2: C3", "Karte \u2026B2C3"},
      {"dots", "Karte 04.A1.B2.C3 gesperrt", "Karte \u2026B2C3 gesperrt"},
      {"underscores", "04_a1_b2_c3", "\u2026B2C3"},
      {"commas", "[04,A1,B2,C3]", "[\u2026B2C3]"},
      {"slashes", "04/A1/B2/C3", "\u2026B2C3"},
      {"tabs", "Karte 04\tA1\tB2\tC3", "Karte \u2026B2C3"},
      {"no-break spaces", "04\u00a0A1\u00a0B2\u00a0C3", "\u2026B2C3"},
      {"en dashes", "04\u2013A1\u2013B2\u2013C3", "\u2026B2C3"},
      {"mixed separators", "04 . A1 / B2 _ C3", "\u2026B2C3"},
      {"0x before every pair", "Karte 0x04 0xA1 0xB2 0xC3", "Karte \u2026B2C3"},
      {"0x, commas, any case", "{0X04, 0xa1, 0Xb2, 0xC3}", "{\u2026B2C3}"},
      {"split by control bytes", "Karte 04\001A1\001B2\001C3!", "Karte \u2026B2C3!"},
      {"split by line breaks", "04\r\nA1\r\nB2\r\nC3", "\u2026B2C3"},
      {"split by escapes as text", "04\\x01A1\\x01B2\\x01C3", "\u2026B2C3"},
  };
  for (const auto& row : rows) expect_rendered(row);
}

TEST(ExcerptForms, OtherIdentifiersAndDigestsAreMasked) {
  const Row rows[] = {
      {"a card with colons", "Karte DE:AD:BE:EF unbekannt", "Karte \u2026BEEF unbekannt"},
      {"a card with dots", "Karte de.ad.be.ef", "Karte \u2026BEEF"},
      {"a card with no-break spaces", "C0\u00a0FF\u00a0EE\u00a042", "\u2026EE42"},
      {"a card split by control bytes", "Karte C0\001FF\001EE\00142", "Karte \u2026EE42"},
      {"a card with tabs", "C0\tFF\tEE\t42", "\u2026EE42"},
      {"a digest", "pin " + kDigest, "pin \u2026"},
      {"a digest in pairs", "pin " + grouped(2, ":"), "pin \u2026"},
      {"a digest in groups of 8", "pin " + grouped(8, " ") + " end", "pin \u2026 end"},
      {"a digest in groups of 16", "pin " + grouped(16, ":"), "pin \u2026"},
      {"a digest in groups of 16 and dashes", "pin " + grouped(16, " - "), "pin \u2026"},
      {"a digest in groups of 4", "pin " + grouped(4, "-"), "pin \u2026"},
      {"a digest in groups of 8 and tabs", "pin " + grouped(8, "\t"), "pin \u2026"},
      {"a digest in groups of 32 and a line break", "pin " + grouped(32, "\n"), "pin \u2026"},
  };
  for (const auto& row : rows) expect_rendered(row);
}

// An identifier that crosses the 200th character is masked before the cut, in the form the line
// shows: an escape counts as the one character of the text it stands for.
TEST(ExcerptForms, MaskedBeforeTheCutAsTheLineShowsIt) {
  const std::string split = "04\001A1\001B2\001C3";
  const std::string body = std::string(190, 'x') + split + std::string(20, 'y');
  EXPECT_EQ(api::body_excerpt(body, kCard), std::string(190, 'x') + "\u2026B2C3" + "yyyyy\u2026 (221 bytes)");
  EXPECT_EQ(api::shown_body_excerpt(body, kCard), std::string(190, 'x') + "\u2026B2C3" + "yyyyy\u2026");

  const std::string digest = std::string(180, 'x') + " " + grouped(8, " ") + " " + std::string(30, 'y');
  EXPECT_EQ(api::body_excerpt(digest),
            std::string(180, 'x') + " \u2026 " + std::string(17, 'y') + "\u2026 (283 bytes)");

  // An escape at the cut stays whole.
  EXPECT_EQ(api::body_excerpt(std::string(199, 'x') + "\x1b" + "yy"),
            std::string(199, 'x') + "\\x1b\u2026 (202 bytes)");
}

}  // namespace
