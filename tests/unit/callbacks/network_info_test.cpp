// The network checks read their commands' output through stub executables that are the whole PATH.
#include <gtest/gtest.h>

#include <string>

#include "callbacks/network_info.h"
#include "support/stubs/command_stubs.h"

namespace callbacks {
namespace {

struct ConnectedCase {
  const char* name;
  // The doubled backslashes in the table leave the escapes for the stub's printf to expand, so
  // bytes that are not valid UTF-8 can be written as octal.
  const char* output;  // printf format
  int status;
  bool connected;
};

TEST(NetworkConnected, ReadsHostnameOutputAndStatus) {
  const ConnectedCase cases[] = {
      {"one address and a blank", "192.168.1.20 \\n", 0, true},
      {"link-local counts", "fe80::1\\n", 0, true},
      {"only a newline", "\\n", 0, false},
      {"only Unicode white space", "\\342\\200\\203\\n", 0, false},
      {"addresses but status 1", "192.168.1.20\\n", 1, false},
      {"invalid UTF-8 is still something", "\\377\\n", 0, true},
  };
  for (const auto& c : cases) {
    // New stubs for each case, so the recorded arguments belong to this case's call.
    stubs::CommandStubs stubs;
    stubs.add_printing("hostname", c.output, c.status);
    EXPECT_EQ(network_connected(), c.connected) << c.name;
    EXPECT_EQ(stubs.argv_of("hostname"), "-I\n") << c.name;
  }
  // The stub directory is the whole PATH, so without a stub the command cannot be found; that
  // counts as not connected.
  stubs::CommandStubs none;
  EXPECT_FALSE(network_connected()) << "hostname missing";
}

TEST(NetworkInfo, TheThreeCommandsWithTheirFallbacks) {
  stubs::CommandStubs stubs;
  stubs.add_printing("iwgetid", "B\\303\\274ro-WLAN\\n");
  stubs.add_printing("hostname", "  10.0.0.2 10.0.0.3 \\n");
  stubs.add_printing("curl", "203.0.113.7");
  NetworkInfo info = network_info();
  // Octal 303 and 274 are the bytes c3 and bc, so the name passes through as UTF-8 with its line
  // feed removed.
  EXPECT_EQ(info.wifi_ssid, "B\xc3\xbcro-WLAN");
  // Trimmed at both ends, while the blank between the two addresses stays.
  EXPECT_EQ(info.lan_ips, "10.0.0.2 10.0.0.3");
  EXPECT_EQ(info.public_ip, "203.0.113.7");
  EXPECT_EQ(stubs.argv_of("iwgetid"), "-r\n");
  EXPECT_EQ(stubs.argv_of("curl"), "-s\n-m\n3\n" + std::string(kPublicIpService) + "\n");

  // Missing, failing and invalid UTF-8.
  stubs.remove("iwgetid");
  // Undecodable output gives the fallback here, although network_connected() counts such bytes as
  // something.
  stubs.add_printing("hostname", "\\377\\376\\n");
  stubs.add_printing("curl", "", 28);
  info = network_info();
  EXPECT_EQ(info.wifi_ssid, "");
  EXPECT_EQ(info.lan_ips, "N/A");
  EXPECT_EQ(info.public_ip, "N/A");

  stubs.add_printing("iwgetid", "\\377\\n");
  // Blanks alone are nothing once trimmed and give "N/A" too, while a missing network name stays
  // empty.
  stubs.add_printing("hostname", " \\n");
  stubs.remove("curl");
  info = network_info();
  EXPECT_EQ(info.wifi_ssid, "");
  EXPECT_EQ(info.lan_ips, "N/A");
  EXPECT_EQ(info.public_ip, "N/A");
}

}  // namespace
}  // namespace callbacks
