/*
 * Runs each text through all three quoting styles, which differ mainly in how they write control
 * characters.
 */
#include "core/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesTable) {
  struct Case {
    std::string text;
    std::string toml;
    std::string json;
    std::string message;
  } cases[] = {
      {"plain Grüße", "\"plain Grüße\"", "\"plain Grüße\"", "\"plain Grüße\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
      {"\b\f", "\"\\b\\f\"", "\"\\b\\f\"", "\"\\u{8}\\u{c}\""},
      {std::string("\0\x1b\x7f", 3), "\"\\u0000\\u001B\\u007F\"", "\"\\u0000\\u001b\x7f\"", "\"\\0\\u{1b}\\u{7f}\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::quote(c.text, core::QuoteStyle::toml), c.toml);
    EXPECT_EQ(core::quote(c.text, core::QuoteStyle::json), c.json);
    EXPECT_EQ(core::quote(c.text, core::QuoteStyle::message), c.message);
  }
}

}  // namespace
