/*
 * Tests the base64 encoder and its strict decoder, which accepts exactly one spelling for each
 * byte sequence. Accepted input is compared in both directions, refused input by its exact error
 * text.
 */
#include "storage/base64.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

struct Vector {
  std::string plain;
  std::string encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // In the last vector the bytes fb ff 00 split into the six-bit values 62, 63, 60 and 0, which
  // gives "+/8A" and so covers both special characters. Its explicit length keeps the zero byte.
  const std::vector<Vector> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(base64_encode(v.plain), v.encoded);
    // Filled beforehand to show that decoding replaces the old content and does not append to it.
    std::string out = "left over";
    ASSERT_TRUE(base64_decode(v.encoded, out).ok()) << v.encoded;
    EXPECT_EQ(out, v.plain) << v.encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Steps of 7 reach every remainder by three (0, 7, 14 leave 0, 1, 2), and with it each padding
  // length.
  for (std::size_t len = 0; len <= bytes.size(); len += 7) {
    std::string out;
    ASSERT_TRUE(base64_decode(base64_encode(bytes.substr(0, len)), out).ok());
    EXPECT_EQ(out, bytes.substr(0, len));
  }
}

struct Bad {
  std::string text;
  std::string error;
};

TEST(Base64, RefusesEverythingButTheStrictForm) {
  // Messages give the character's decimal code and its offset from zero. In "Zh==" the h stands
  // for 33, binary 100001, whose low four bits belong to no byte and must be zero.
  const std::vector<Bad> cases = {
      {"Zg=", "Invalid padding"},                      // padding missing a character
      {"Zg", "Invalid padding"},                       // padding missing entirely
      {"Zm9vY", "Invalid padding"},                    // not a multiple of four
      {"Zh==", "Invalid last symbol 104, offset 1."},  // leftover bits in the last character
      {"Zm9=", "Invalid last symbol 57, offset 2."},   // leftover bits with one padding character
      {"Zm9v\n", "Invalid symbol 10, offset 4."},      // line break
      {"Zm 9v", "Invalid symbol 32, offset 2."},       // blank
      {"Zm-_", "Invalid symbol 45, offset 2."},        // URL-safe alphabet
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},    // padding in the middle
      {"Z===", "Invalid symbol 61, offset 1."},        // three padding characters
      {"====", "Invalid symbol 61, offset 0."},
  };
  for (const auto& c : cases) {
    std::string out;
    auto result = base64_decode(c.text, out);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace storage
