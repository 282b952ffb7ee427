#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "callbacks/support_tunnel_slot.h"

namespace {

TEST(SupportTunnelSlot, HoldsTheTunnelProcess) {
  callbacks::SupportTunnelSlot slot;
  EXPECT_FALSE(slot.occupied());
  slot.with([](std::unique_ptr<core::Subprocess>& p) {
    auto child = core::Subprocess::spawn({"sleep", "30"});
    ASSERT_TRUE(child.ok());
    p = std::make_unique<core::Subprocess>(std::move(child).value());
  });
  EXPECT_TRUE(slot.occupied());
  auto stopped = slot.take();  // stopped outside the slot's lock
  ASSERT_NE(stopped, nullptr);
  EXPECT_FALSE(slot.occupied());
  stopped.reset();  // kills and reaps

  // A tunnel that ended by itself no longer counts, and replacing hands back the old one.
  auto quick = core::Subprocess::spawn({"true"});
  ASSERT_TRUE(quick.ok());
  EXPECT_EQ(slot.replace(std::make_unique<core::Subprocess>(std::move(quick).value())), nullptr);
  for (int i = 0; i < 500 && slot.occupied(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(slot.occupied());
  auto ended = slot.take();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->wait().exit_code, 0);
}

}  // namespace
