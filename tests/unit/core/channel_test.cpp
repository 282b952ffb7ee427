/*
 * Checks a bounded queue with copyable senders and one receiver: order, closing from either side,
 * blocking when full, and waits ended by a stop token or a timeout.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndClosesWhenSendersAreGone) {
  auto [tx, rx] = core::make_channel<int>(4);
  {
    auto tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx2.send(2));
  }
  // tx2 ended with its block, so replacing tx drops the last sender; without that the third recv
  // would block.
  tx = core::Sender<int>();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.is_closed());
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = core::make_channel<int>(1);
  rx.close();
  EXPECT_FALSE(tx.send(1));
  EXPECT_FALSE(tx.try_send(1));
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, FullQueueBlocksTheSenderWithoutLosingTheValue) {
  auto [tx, rx] = core::make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.try_send(2));
  std::atomic<bool> sent{false};
  std::jthread producer([&, tx = tx]() mutable {
    tx.send(2);
    sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  // recv can return 2 before the producer has stored sent, so the flag is read only after the
  // join.
  producer.join();
  EXPECT_TRUE(sent.load());
}

TEST(Channel, StopTokenEndsBlockingCalls) {
  auto [tx, rx] = core::make_channel<int>(1);
  std::stop_source stop;
  std::jthread waiter([&] { EXPECT_EQ(rx.recv(stop.get_token()), std::nullopt); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(rx.recv_for(10ms), std::nullopt);
}

}  // namespace
