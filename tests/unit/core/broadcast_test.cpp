/*
 * Checks a bounded one-to-many queue in which each receiver reads at its own position, starting
 * with what is sent after it subscribed. Apart from the test of waiting, everything runs in one
 * thread, so empty, lagged and closed can be told apart without timing. In that test a helper
 * thread acts after 20 ms while the test thread blocks.
 */
#include "core/broadcast.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Broadcast, EveryReceiverSeesOnlyWhatWasSentAfterItSubscribed) {
  auto [tx, early] = core::make_broadcast<int>(4);
  ASSERT_TRUE(tx.send(1));
  auto late = tx.subscribe();
  ASSERT_TRUE(tx.send(2));

  auto a = early.try_recv();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a.value(), 1);
  EXPECT_EQ(early.try_recv().value(), 2);
  EXPECT_TRUE(early.try_recv().is_empty());

  EXPECT_EQ(late.try_recv().value(), 2);
  EXPECT_TRUE(late.try_recv().is_empty());
}

TEST(Broadcast, SendingWithoutReceiversFailsAndIsNotKept) {
  auto [tx, rx] = core::make_broadcast<std::string>(4);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_FALSE(tx.send("lost"));
  auto fresh = tx.subscribe();
  EXPECT_TRUE(fresh.try_recv().is_empty());
  EXPECT_TRUE(tx.send("kept"));
  EXPECT_EQ(fresh.try_recv().value(), "kept");
}

TEST(Broadcast, SlowReceiverIsToldHowManyItMissedThenGetsTheOldestHeld) {
  auto [tx, slow] = core::make_broadcast<int>(32);
  auto fast = tx.subscribe();
  for (int i = 1; i <= 33; ++i) {
    ASSERT_TRUE(tx.send(i));
    // fast takes each value at once and so never lags; slow falls behind by one more than the 32
    // values held.
    ASSERT_EQ(fast.try_recv().value(), i);
  }
  auto first = slow.try_recv();
  ASSERT_TRUE(first.is_lagged());
  EXPECT_EQ(first.missed(), 1u);
  for (int i = 2; i <= 33; ++i) ASSERT_EQ(slow.try_recv().value(), i);
  EXPECT_TRUE(slow.try_recv().is_empty());

  // Far behind: the count covers everything overwritten.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
  // slow had caught up, so 100 sends with room for 32 overwrite 100 - 32 = 68 unread values, 0 to
  // 67, and reading resumes at 68.
  auto lag = slow.recv();
  ASSERT_TRUE(lag.is_lagged());
  EXPECT_EQ(lag.missed(), 68u);
  EXPECT_EQ(slow.recv().value(), 68);
}

TEST(Broadcast, ClosedOnlyAfterEverySenderIsGoneAndTheHeldValuesAreTaken) {
  auto [tx, rx] = core::make_broadcast<int>(8);
  auto second = tx;
  ASSERT_TRUE(tx.send(7));
  // second still counts as a sender, so this does not close the channel and the next send works.
  tx.reset();
  EXPECT_TRUE(second.send(8));
  second.reset();
  EXPECT_EQ(rx.recv().value(), 7);
  EXPECT_EQ(rx.recv().value(), 8);
  EXPECT_TRUE(rx.recv().is_closed());
  EXPECT_TRUE(rx.recv_for(1ms).is_closed());
  EXPECT_TRUE(rx.try_recv().is_closed());
}

TEST(Broadcast, WaitsEndWithTheNextValueTimeOutStopOrClose) {
  auto [tx, rx] = core::make_broadcast<int>(8);

  EXPECT_TRUE(rx.recv_for(20ms).is_empty());

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_TRUE(rx.recv(stop.get_token()).is_empty());
  stopper.join();

  std::jthread sender([&, &tx = tx] {
    std::this_thread::sleep_for(20ms);
    tx.send(5);
  });
  auto got = rx.recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got.value(), 5);
  sender.join();

  // The closer must reset the test's own sender: a captured copy would leave tx alive and the recv
  // below would wait for ever.
  std::jthread closer([&, &tx = tx] {
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  EXPECT_TRUE(rx.recv().is_closed());
}

TEST(Broadcast, ResubscribeStartsAtTheTail) {
  auto [tx, rx] = core::make_broadcast<int>(8);
  tx.send(1);
  auto again = rx.resubscribe();
  tx.send(2);
  EXPECT_EQ(again.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_EQ(tx.receiver_count(), 2u);
}

}  // namespace
