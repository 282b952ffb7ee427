#include "config/nesting_guard.h"

#include <gtest/gtest.h>

namespace {

std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

// A dotted key with `dots` dots.
std::string dotted(std::size_t dots) {
  return "a" + repeat(".a", dots);
}

struct Where {
  std::size_t line;
  std::size_t column;
};

// Each construct at the deepest accepted level and one level deeper, where it must be refused at
// the bracket or dot that goes too deep.
TEST(NestingGuard, RefusesTheFirstLevelPastTheLimit) {
  const std::size_t max = config::kMaxDepth;
  const struct {
    std::string name;
    std::string accepted;
    std::string refused;
    Where at;
  } cases[] = {
      {"dotted key", dotted(max) + " = 1\n", dotted(max + 1) + " = 1\n", {1, 2 * (max + 1)}},
      {"table header", "[" + dotted(max - 1) + "]\n", "[" + dotted(max) + "]\n", {1, 2 * max + 1}},
      {"nested arrays",
       "x = " + repeat("[", max) + repeat("]", max) + "\n",
       "x = " + repeat("[", max + 1) + repeat("]", max + 1) + "\n",
       {1, 5 + max}},
      {"inline tables",
       "x = " + repeat("{a = ", max) + "1" + repeat("}", max) + "\n",
       "x = " + repeat("{a = ", max + 1) + "1" + repeat("}", max + 1) + "\n",
       {1, 5 + 5 * max}},
      // The dots of a key inside an array count on top of the brackets around it.
      {"key inside brackets",
       "x = [{" + dotted(max - 2) + " = 1}]\n",
       "x = [{" + dotted(max - 1) + " = 1}]\n",
       {1, 6 + 2 * (max - 1)}},
      // Over several lines: the depth is the document's, not the line's.
      {"spread over lines",
       "x = [\n" + repeat("[\n", max - 1) + repeat("]\n", max),
       "x = [\n" + repeat("[\n", max) + repeat("]\n", max + 1),
       {max + 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(config::nested_too_deep(c.accepted).has_value());
    const auto err = config::nested_too_deep(c.refused);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "too deeply nested: more than 1000 levels");
    EXPECT_EQ(err->where.begin.line, c.at.line);
    EXPECT_EQ(err->where.begin.column, c.at.column);
    EXPECT_EQ(err->where.end.column, c.at.column + 1);
  }
}

// What ends a key gives its dots back; what is text or comment never counts.
TEST(NestingGuard, OnlyOpenLevelsCount) {
  const std::string deep_key = dotted(config::kMaxDepth - 1);
  const std::string too_deep = "\nx = " + repeat("[", config::kMaxDepth + 1) + "\n";
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"keys on successive lines", repeat(deep_key + " = 1\n", 3)},
      {"keys after commas", "x = {" + deep_key + " = 1, " + deep_key + " = 2}\n"},
      {"keys after closed brackets",
       "x = [{" + dotted(config::kMaxDepth - 3) + " = 1}, {" + dotted(config::kMaxDepth - 3) + " = 2}]\n"},
      {"basic string", "x = \"" + repeat("[.", 2000) + "\\\"" + repeat("{", 2000) + "\"\n"},
      {"literal string", "x = '" + repeat("[.", 2000) + "'\n"},
      {"multi-line basic string", "x = \"\"\"\n" + repeat("[.\\\n", 2000) + "\"\"\"\"\"\n"},
      {"multi-line literal string", "x = '''\n" + repeat("[.\n", 2000) + "'''''\n"},
      {"comment", "# " + repeat("[.{", 2000) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(config::nested_too_deep(c.text).has_value());
    // The text closes everything it opened: a deep value after it is still caught, on its own line.
    const auto err = config::nested_too_deep(c.text + too_deep);
    ASSERT_TRUE(err.has_value());
    const auto lines = static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n'));
    EXPECT_EQ(err->where.begin.line, lines + 2);
    EXPECT_EQ(err->where.begin.column, 5 + config::kMaxDepth);
  }
}

}  // namespace
