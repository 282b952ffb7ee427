/*
 * Checks the UTF-8 validator against well-formed and malformed byte strings, and the lossy
 * conversion that repairs them.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"Grüße \U0001F550", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, LossyReplacesEachBadByte) {
  // The literals are split because a hex escape would otherwise take the following "b" as one more
  // digit.
  EXPECT_EQ(core::to_utf8_lossy("a\xFF"
                                "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(core::to_utf8_lossy("ok"), "ok");
}

}  // namespace
