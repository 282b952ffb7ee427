// Small text forms of the protocol: status texts, URL encodings, ids.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "api/employee_id.h"
#include "api/http_status.h"
#include "api/url_encoding.h"
#include "api/uuid.h"

namespace {

// Checks four independent helpers by plain input and output, with no server, database or shared
// fixture. Status texts and encodings are compared with exact strings, because they end up in
// messages and request targets. Employee ids are tested at the limits of 64 bits and with near
// misses, and UUIDs by their pattern and by not repeating.
TEST(StatusText, NumberAndReasonPhrase) {
  EXPECT_EQ(api::status_text(200), "200 OK");
  EXPECT_EQ(api::status_text(201), "201 Created");
  EXPECT_EQ(api::status_text(404), "404 Not Found");
  EXPECT_EQ(api::status_text(409), "409 Conflict");
  EXPECT_EQ(api::status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(api::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(api::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(api::status_text(299), "299 <unknown status code>");
  EXPECT_EQ(api::status_text(999), "999 <unknown status code>");
}

TEST(UrlEncoding, FormAndPathSegment) {
  // The form encoding turns a space into "+" and escapes "~", working byte by byte, so the two
  // UTF-8 bytes of one letter become %C3%A4.
  EXPECT_EQ(api::form_encode("aZ09*-._ +:/%~\xC3\xA4"), "aZ09*-._+%2B%3A%2F%25%7E%C3%A4");
  EXPECT_EQ(api::form_encode(""), "");
  EXPECT_EQ(api::encode_path_segment("start"), "start");
  EXPECT_EQ(api::encode_path_segment("a-b_c~d"), "a-b_c~d");
  // Dots are escaped here although the form encoding keeps them, since a bare ".." in a path means
  // the parent. A space becomes %20, not "+".
  EXPECT_EQ(api::encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(api::encode_path_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
}

TEST(EmployeeId, SignedDecimalOnly) {
  EXPECT_EQ(api::parse_employee_id("42").value(), 42);
  EXPECT_EQ(api::parse_employee_id("+12").value(), 12);
  EXPECT_EQ(api::parse_employee_id("-7").value(), -7);
  EXPECT_EQ(api::parse_employee_id("007").value(), 7);
  EXPECT_EQ(api::parse_employee_id("9223372036854775807").value(), INT64_MAX);
  EXPECT_EQ(api::parse_employee_id("-9223372036854775808").value(), INT64_MIN);
  // One sign at most, no spaces, no exponent or hex prefix. The two 19-digit values lie just one
  // beyond INT64_MAX and INT64_MIN and must fail rather than wrap.
  for (const char* bad : {"", "abc", "12 ", " 12", "+", "-", "+-1", "1e3", "0x10", "9223372036854775808",
                          "-9223372036854775809", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(api::parse_employee_id(bad).ok());
  }
}

TEST(Uuid, VersionFourLowerCaseAndFresh) {
  // The fixed 4 marks the version, and one of 8, 9, a or b marks the variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = api::new_uuid_v4();
    ASSERT_TRUE(id.ok());
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
