/*
 * Checks the byte format both ways: build_packet turns a command code and parameters into the
 * bytes to send, and parse_response turns received bytes into a code and data or refuses them. The
 * parser is strict about header and identifier but lenient about checksum, address and trailing
 * bytes, and the table fixes where that line runs.
 */
#include "auth/fingerprint/packet.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using auth::fingerprint::build_packet;
using auth::fingerprint::parse_response;
using auth::fingerprint::SensorResponse;
using Bytes = std::vector<std::uint8_t>;

TEST(Packet, BuildTable) {
  struct Case {
    std::uint8_t code;
    Bytes params;
    Bytes expected;
  } cases[] = {
      {0x36, {}, {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x36, 0x00, 0x3A}},
      {0x35,
       {0x01, 0x80, 0x03, 0x00},
       {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x35, 0x01, 0x80, 0x03, 0x00, 0x00, 0xC1}},
      {0x06,
       {0x01, 0x01, 0x2C},
       {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x06, 0x06, 0x01, 0x01, 0x2C, 0x00, 0x3B}},
      // The checksum carries into its high byte.
      {0x10, Bytes(10, 0xFF),
       [] {
         // The length is 1 + 10 + 2 = 0x0D. The checksum is 0x01 + 0x0D + 0x10 + 10 * 0xFF = 2580
         // = 0x0A14, so a sum kept in one byte would lose the 0x0A.
         Bytes b{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x0D, 0x10};
         b.insert(b.end(), 10, 0xFF);
         b.push_back(0x0A);
         b.push_back(0x14);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_packet(c.code, c.params), c.expected) << "code " << int(c.code);
  }
}

// The length is 252 parameters plus code and checksum, 252 + 3 = 255; one more would carry into
// the high length byte.
TEST(Packet, LargestParameterListFillsTheLowLengthByte) {
  const auto packet = build_packet(0x01, Bytes(252, 0x00));
  ASSERT_EQ(packet.size(), 12u + 252u);
  EXPECT_EQ(packet[7], 0x00);
  EXPECT_EQ(packet[8], 0xFF);
}

TEST(Packet, ParseTable) {
  const Bytes ok3{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};
  const Bytes search{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x07, 0x00, 0x00, 0x2A, 0x00, 0x64, 0x00, 0x9C};
  // Takes the packet by value, so the shared samples stay intact and calls can be nested.
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  // In the search sample, length 7 means four data bytes at indexes 10 to 13. The parser wants at
  // least one byte beyond them: cut to 14 bytes it still returns the code but no data, while 15
  // bytes give all four.
  struct Case {
    const char* name;
    Bytes input;
    std::optional<SensorResponse> expected;
  } cases[] = {
      {"too short", Bytes(ok3.begin(), ok3.end() - 1), std::nullopt},
      {"first header byte", with(ok3, 0, 0xEE), std::nullopt},
      {"second header byte", with(ok3, 1, 0x02), std::nullopt},
      {"data packet", with(ok3, 6, 0x02), std::nullopt},
      {"plain acknowledge", ok3, SensorResponse{0x00, {}}},
      {"refusal code", with(ok3, 9, 0x09), SensorResponse{0x09, {}}},
      {"search with page and score", search, SensorResponse{0x00, {0x00, 0x2A, 0x00, 0x64}}},
      {"wrong checksum and address accepted", with(with(ok3, 11, 0x77), 3, 0x12), SensorResponse{0x00, {}}},
      {"length below 4 gives no data", with(ok3, 8, 0x02), SensorResponse{0x00, {}}},
      {"cut before the checksum end gives no data", Bytes(search.begin(), search.begin() + 14),
       SensorResponse{0x00, {}}},
      {"one checksum byte missing still gives data", Bytes(search.begin(), search.begin() + 15),
       SensorResponse{0x00, {0x00, 0x2A, 0x00, 0x64}}},
      {"trailing bytes ignored",
       [&] {
         Bytes b = ok3;
         b.push_back(0xEF);
         b.push_back(0x01);
         return b;
       }(),
       SensorResponse{0x00, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_response(c.input), c.expected) << c.name;
  }
}

// Two upper-case digits without a prefix; error texts and warm-up log lines compared in the other
// tests contain this form.
TEST(Packet, HexForms) {
  const Bytes head{0xEF, 0x01, 0xFF, 0xFF};
  EXPECT_EQ(auth::fingerprint::hex_list(head), "[EF, 01, FF, FF]");
  EXPECT_EQ(auth::fingerprint::hex_list(Bytes{}), "[]");
  EXPECT_EQ(auth::fingerprint::hex_byte(0x0a), "0A");
}

}  // namespace
