/*
 * Checks that a thread's owner can always end it: by an explicit stop, by destruction or by
 * assigning another thread over it. Each path requests a stop and then joins, so the body's
 * effects are visible as soon as the call returns. The flags are declared before the threads
 * because the bodies write to them until the join.
 */
#include "core/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

TEST(OwnedThread, StopInterruptsAnInterruptibleSleepPromptly) {
  std::atomic<bool> woke_by_stop{false};
  // `sleep_for` returns false when a stop cuts it short and true after the full time, hence the
  // negation.
  core::OwnedThread thread("sleeper", [&](std::stop_token stop) { woke_by_stop = !core::sleep_for(stop, 60s); });
  ASSERT_TRUE(thread.running());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread.stop(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(woke_by_stop);
  EXPECT_FALSE(thread.joinable());
  EXPECT_FALSE(thread.running());
}

TEST(OwnedThread, SleepRunsItsFullTimeWithoutAStop) {
  std::stop_source source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(core::sleep_for(source.get_token(), 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(OwnedThread, ABodyThatMissesTheDeadlineIsStillJoined) {
  std::atomic<bool> finished{false};
  // The body's slowness counts from the stop, so a test thread descheduled before it stops the
  // body cannot find the body already done.
  core::OwnedThread thread("slow", [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(500ms);
    finished = true;
  });
  // False reports the missed deadline; the call still blocks for the body's remaining 500 ms or
  // so.
  EXPECT_FALSE(thread.stop(10ms));
  EXPECT_TRUE(finished);  // joined, not abandoned
  EXPECT_FALSE(thread.joinable());
}

TEST(OwnedThread, DestructorStopsAndJoins) {
  std::atomic<bool> ended{false};
  {
    core::OwnedThread thread("scoped", [&](std::stop_token stop) {
      while (core::sleep_for(stop, 5ms)) {
      }
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

TEST(OwnedThread, MoveAssignmentStopsTheThreadItReplaces) {
  std::atomic<int> ended{0};
  auto body = [&](std::stop_token stop) {
    core::sleep_for(stop, 60s);
    ++ended;
  };
  core::OwnedThread thread("first", body);
  thread = core::OwnedThread("second", body);
  // Already 1 here, so the assignment itself waited for the first body.
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(thread.running());
  thread.stop();
  EXPECT_EQ(ended, 2);
}

}  // namespace
