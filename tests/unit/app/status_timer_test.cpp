// The start-up check and the status refresh write the header's three connection properties.
#include <gtest/gtest.h>

#include <chrono>

#include "app/status_timer.h"
#include "support/stubs/command_stubs.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using terminal_test::Rig;

// The fields stand in the order wifi, server, system, so Shown{false, true, false} reads as no
// network, a server that still answers, and a system that is offline.
struct Shown {
  bool wifi, server, system;
  bool operator==(const Shown&) const = default;
};

Shown shown(Rig& rig) {
  return {rig.ui->read("AppState", "wifi_connected").toBool(), rig.ui->read("AppState", "server_online").toBool(),
          rig.ui->read("AppState", "system_online").toBool()};
}

TEST(ConnectionCheck, NetworkAndServerAreCheckedApart) {
  stubs::CommandStubs stubs;
  // The doubled backslash passes a backslash and an n to the stub, not a line break. The space
  // after the address must not stop it from counting as an address.
  stubs.add_printing("hostname", "192.168.1.20 \\n");
  Rig online({.with_ui = false});
  EXPECT_TRUE(run_initial_connection_check(*online.api_client).network_connected);
  EXPECT_TRUE(run_initial_connection_check(*online.api_client).server_reachable);

  // This replaces the first hostname stub. The command still succeeds, but a blank line holds no
  // address, so the network counts as down.
  stubs.add_printing("hostname", "\\n");
  Rig offline({.with_ui = false, .server_reachable = false});
  const ConnectionState state = run_initial_connection_check(*offline.api_client);
  EXPECT_FALSE(state.network_connected);
  EXPECT_FALSE(state.server_reachable);
}

TEST(StatusTimer, EachTickRefreshesTheThreeProperties) {
  stubs::CommandStubs stubs;
  stubs.add_printing("hostname", "10.0.0.2\\n");
  Rig rig;
  ASSERT_NE(rig.ui, nullptr);
  StatusTimer timer(rig.ui->main().as_weak(), rig.api_client, 50ms);
  ASSERT_TRUE(rig.wait_until([&] { return shown(rig) == Shown{true, true, true}; }));

  // The network goes: the next refresh says so, and the system is offline with it.
  stubs.add_printing("hostname", "", 1);
  // The server stays true because it is checked on its own, while the system needs both: true and
  // true gave true above, false and true give false here.
  ASSERT_TRUE(rig.wait_until([&] { return shown(rig) == Shown{false, true, false}; }));
}

TEST(StatusTimer, NetworkUpServerUnreachable) {
  stubs::CommandStubs stubs;
  stubs.add_printing("hostname", "10.0.0.2\\n");
  Rig rig({.server_reachable = false});
  ASSERT_NE(rig.ui, nullptr);
  // Both flags start as true, so the false server value awaited below has to come from a refresh
  // and not from the window's initial state.
  show_connection_state(rig.ui->main().as_weak(), {true, true});
  StatusTimer timer(rig.ui->main().as_weak(), rig.api_client, 50ms);
  ASSERT_TRUE(rig.wait_until([&] { return shown(rig) == Shown{true, false, false}; }));
}

}  // namespace
}  // namespace app
