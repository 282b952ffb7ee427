// The two nmcli listings of the WiFi set-up: terse fields with their escapes, the scan list (merge,
// order, malformed lines) and the saved-connection names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbacks/nmcli_terse.h"
#include "callbacks/wifi_networks.h"
#include "core/utf8.h"

namespace callbacks {
namespace {

TEST(NmcliTerseTest, FieldsSplitOnlyAtUnescapedColons) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"Office:72:WPA2", {"Office", "72", "WPA2"}},
      {"My\\:Net:50:WPA2", {"My:Net", "50", "WPA2"}},
      {"back\\\\slash:50:", {"back\\slash", "50", ""}},
      {"ends\\\\:10:WPA1", {"ends\\", "10", "WPA1"}},  // an escaped backslash, then a real separator
      {"::", {"", "", ""}},
      {"", {""}},
      {"lone\\", {"lone\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terse_fields(c.line), c.fields) << c.line;
  }
}

TEST(NmcliTerseTest, LinesDropCarriageReturnsAndTheFinalLineFeed) {
  EXPECT_EQ(terse_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(terse_lines(""), std::vector<std::string_view>{});
  EXPECT_EQ(terse_lines("x\ry"), std::vector<std::string_view>{"x\ry"});
}

std::vector<ScannedNetwork> parse(const std::string& output) {
  return parse_wifi_list(core::to_utf8_lossy(output));
}

TEST(WifiListTest, EachLineBecomesOneNetwork) {
  struct Case {
    std::string output;
    std::vector<ScannedNetwork> networks;
  };
  const Case cases[] = {
      {"Office:72:WPA2\n", {{"Office", 72, true}}},
      {"Guest:40:\n", {{"Guest", 40, false}}},
      {"Guest:40:--\n", {{"Guest", 40, false}}},
      {"  Cafe  : 60 : WPA1 \r\n", {{"Cafe", 60, true}}},
      {":80:WPA2\nOffice:72\n", {}},  // no name; two fields
      {"  :80:WPA2\n", {}},           // a name of spaces is none
      {"Office:strong:WPA2", {{"Office", 0, true}}},
      {"Office:+55:WPA2", {{"Office", 55, true}}},
      {"Office:-5:WPA2", {{"Office", -5, true}}},
      {"Office:99999999999:WPA2", {{"Office", 0, true}}},  // beyond 32 bits
      {"Office:5x:WPA2", {{"Office", 0, true}}},
      {"Lab:70:WPA2:extra", {{"Lab", 70, true}}},
      // Names are data: escapes undone, markup and shell syntax kept as they are.
      {"My\\:Net:50:WPA2", {{"My:Net", 50, true}}},
      {"<b>x</b>;$(reboot):30:WPA2", {{"<b>x</b>;$(reboot)", 30, true}}},
      {"Caf\xe9:20:WPA2", {{"Caf\xEF\xBF\xBD", 20, true}}},  // not UTF-8: a replacement character
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.output), c.networks) << c.output;
  }
}

TEST(WifiListTest, OneEntryPerNameKeepingTheStrongest) {
  EXPECT_EQ(parse("Lab:40:WPA2\nLab:70:\n"), (std::vector<ScannedNetwork>{{"Lab", 70, false}}));
  EXPECT_EQ(parse("Lab:70:WPA2\nLab:70:\n"), (std::vector<ScannedNetwork>{{"Lab", 70, true}}));
  EXPECT_EQ(parse("Lab:70:WPA2\nLab:20:\n"), (std::vector<ScannedNetwork>{{"Lab", 70, true}}));
  // Names differ by case or escaping: separate networks.
  EXPECT_EQ(parse("lab:10:\nLab:20:\n").size(), 2u);
}

TEST(WifiListTest, StrongestFirst) {
  const auto networks = parse("A:30:\nB:90:WPA2\nC:60:\nD:-1:\nB:10:\n");
  ASSERT_EQ(networks.size(), 4u);
  EXPECT_EQ(networks[0], (ScannedNetwork{"B", 90, true}));
  EXPECT_EQ(networks[1].ssid, "C");
  EXPECT_EQ(networks[2].ssid, "A");
  EXPECT_EQ(networks[3].ssid, "D");
}

TEST(SavedConnectionTest, NamesMatchExactlyAfterTrimmingAndUnescaping) {
  const std::string listing = "Wired connection 1\n  Office  \nMy\\:Net\r\nlo\n";
  EXPECT_TRUE(lists_connection(listing, "Office"));
  EXPECT_TRUE(lists_connection(listing, "My:Net"));
  EXPECT_FALSE(lists_connection(listing, "office"));
  EXPECT_FALSE(lists_connection(listing, "Off"));
  EXPECT_FALSE(lists_connection(listing, "My\\:Net"));
  EXPECT_FALSE(lists_connection("", "Office"));
}

}  // namespace
}  // namespace callbacks
