/*
 * Checks the conversion between system-clock times and RFC 3339 text in both directions. One table
 * goes through the writer and back through the reader, so the two must agree to the nanosecond.
 * The other tests cover spellings the reader alone has to accept, and text for which it must
 * return an empty optional.
 */
#include "core/time_format.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using namespace std::chrono;

constexpr sys_days kDay = sys_days{year{2024} / 3 / 5};

// The fraction has no digits, or three, six or nine: 120 ms gives ".120", not ".12". The 1969 row
// lies half a second before the epoch, so the seconds must round down, not towards zero.
TEST(TimeFormat, WritesUtcWithTheShortestExactFraction) {
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {kDay + 7h + 8min + 9s, "2024-03-05T07:08:09+00:00"},
      {kDay + 9s + 120ms, "2024-03-05T00:00:09.120+00:00"},
      {kDay + 9s + 123456us, "2024-03-05T00:00:09.123456+00:00"},
      {kDay + 9s + 1ns, "2024-03-05T00:00:09.000000001+00:00"},
      {sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 500ms, "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& [when, text] : cases) {
    EXPECT_EQ(format_rfc3339(when), text);
    EXPECT_EQ(parse_rfc3339(text), when) << text;
  }
}

TEST(TimeFormat, ReadsEverySeparatorAndOffsetAsUtc) {
  const auto expected = kDay + 10h + 30min;
  for (const std::string text :
       {"2024-03-05T10:30:00Z", "2024-03-05t10:30:00z", "2024-03-05 10:30:00+00:00", "2024-03-05T12:30:00+02:00",
        "2024-03-05T05:00:00-05:30", "2024-03-05T10:30:00.000Z"}) {
    EXPECT_EQ(parse_rfc3339(text), expected) << text;
  }
  EXPECT_EQ(parse_rfc3339("2024-03-06T00:30:00+14:00"), kDay + 10h + 30min);
  EXPECT_EQ(parse_rfc3339("2024-03-05T10:30:00.1234567891Z"), expected + 123456789ns);
}

TEST(TimeFormat, RefusesTextThatIsNotRfc3339) {
  for (const std::string text :
       {"", "2024-03-05", "2024-03-05T10:30:00", "2024-03-05 10:30:00", "2024-03-05T10:30Z", "2024-02-30T10:30:00Z",
        "2024-13-01T10:30:00Z", "2024-03-05T24:00:00Z", "2024-03-05T10:60:00Z", "2024-03-05T10:30:00.Z",
        "2024-03-05T10:30:00+0200", "2024-03-05T10:30:00+02:00 ", "2024-03-05X10:30:00Z", "yesterday"}) {
    EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace core
