/*
 * Pins the exact wording of configuration error text: a numbered line cut from a document, the
 * position block drawn under it, and floats and other TOML values put into words. The tests walk
 * tables of inputs and full expected strings, so even a changed space fails. Position cases build
 * their regions by hand, which reaches shapes such as an end before its begin, while the described
 * values come from a real toml++ parse.
 */
#include "config/parse_error.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

toml::source_region region(toml::source_index line, toml::source_index column, toml::source_index end_line,
                           toml::source_index end_column) {
  return {{line, column}, {end_line, end_column}, nullptr};
}

// Lines count from 1 and lose either line ending, so "second\r\n" gives "second". An empty line
// and a number past the last line both give an empty view.
TEST(ParseError, LineOfTakesTheNumberedLineWithoutItsEnd) {
  const std::string_view text = "first\nsecond\r\n\nfourth";
  const struct {
    std::size_t line;
    std::string_view expected;
  } cases[] = {{1, "first"}, {2, "second"}, {3, ""}, {4, "fourth"}, {5, ""}, {99, ""}};
  for (const auto& c : cases) EXPECT_EQ(config::line_of(text, c.line), c.expected) << c.line;
}

TEST(ParseError, PositionedMarksTheRegionUnderItsLine) {
  std::string doc;
  for (int i = 1; i <= 12; ++i) doc += "line" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  const struct {
    std::string name;
    toml::source_region where;
    std::string expected;
  } cases[] = {
      {"one line, several columns", region(3, 1, 3, 6),
       "TOML parse error at line 3, column 1\n  |\n3 | line3 = 3\n  | ^^^^^\nbad"},
      // The gutter grows with the line number.
      {"two-digit line", region(12, 9, 12, 11),
       "TOML parse error at line 12, column 9\n   |\n12 | line12 = 12\n   |         ^^\nbad"},
      {"region over several lines", region(2, 4, 5, 2),
       "TOML parse error at line 2, column 4\n  |\n2 | line2 = 2\n  |    ^\nbad"},
      {"end before begin", region(2, 4, 2, 1),
       "TOML parse error at line 2, column 4\n  |\n2 | line2 = 2\n  |    ^\nbad"},
      {"unknown position", region(0, 0, 0, 0), "TOML parse error at line 1, column 1\n  |\n1 | line1 = 1\n  | ^\nbad"},
      {"past the end", region(14, 2, 14, 3), "TOML parse error at line 14, column 2\n   |\n14 | \n   |  ^\nbad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::positioned(doc, config::DocumentError{"bad", c.where}), c.expected) << c.name;
  }
}

// The comparison is between strings, so it also tells -0.0 from 0.0, which compare equal as
// doubles.
TEST(ParseError, FloatsAreShownInPlainDecimalWithAPoint) {
  const struct {
    double value;
    std::string_view expected;
  } cases[] = {
      {10.0, "10.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {-2.5e-5, "-0.000025"},
      {1.5e3, "1500.0"},
      {1e21, "1000000000000000000000.0"},
      {1.2345e22, "12345000000000000000000.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::float_text(c.value), c.expected) << c.value;
}

TEST(ParseError, FoundValuesAreDescribedByKind) {
  const toml::table doc = toml::parse(
      "text = \"a\\tb\\\"c\\\\d\\u001b\\n\"\n"
      "negative = -42\n"
      "float = 2.0\n"
      "flag = true\n"
      "list = [1]\n"
      "table = {a = 1}\n"
      "moment = 1979-05-27T07:32:00Z\n"
      "offset = 1979-05-27T00:32:00-07:00\n"
      "local = 1979-05-27T07:32:00\n"
      "day = 1979-05-27\n"
      "clock = 07:32:00\n");
  const struct {
    std::string_view key;
    std::string_view expected;
  } cases[] = {
      {"text", "string \"a\\tb\\\"c\\\\d\\u{1b}\\n\""},
      {"negative", "integer `-42`"},
      {"float", "floating point `2.0`"},
      {"flag", "boolean `true`"},
      {"list", "sequence"},
      {"table", "map"},
      {"moment", "datetime `1979-05-27T07:32:00Z`"},
      {"offset", "datetime `1979-05-27T00:32:00-07:00`"},
      {"local", "datetime `1979-05-27T07:32:00`"},
      {"day", "datetime `1979-05-27`"},
      {"clock", "datetime `07:32:00`"},
  };
  for (const auto& c : cases) {
    const toml::node* node = doc.get(c.key);
    // Stops the test here, since the next line dereferences the node.
    ASSERT_NE(node, nullptr) << c.key;
    EXPECT_EQ(config::describe(*node), c.expected) << c.key;
  }
}

}  // namespace
