/*
 * Tests the shared record of who is logged in. Writers replace it with begin(), update() and
 * clear(), while readers take a copy with snapshot(), so a copy taken earlier has to be fetched
 * again to see a change. Each begin() returns a generation, which lets delayed work end only the
 * session it belongs to.
 */
#include <gtest/gtest.h>

#include <thread>

#include "session/session_state.h"

namespace {

TEST(SessionState, StartsEmptyAndTheLastIdentificationWins) {
  session::SessionState session;
  auto s = session.snapshot();
  EXPECT_FALSE(s.current_user_id);
  EXPECT_FALSE(s.last_activity);
  EXPECT_FALSE(s.nfc_enrollment_mode);

  const auto t0 = session::SessionState::Clock::now();
  session.begin("7", t0);
  session.begin("42", t0 + std::chrono::seconds(1));
  s = session.snapshot();
  EXPECT_EQ(s.current_user_id, "42");
  EXPECT_EQ(s.last_activity, t0 + std::chrono::seconds(1));

  session.update([](auto& st) { st.nfc_enrollment_mode = true; });
  session.clear();
  s = session.snapshot();
  EXPECT_FALSE(s.current_user_id);
  EXPECT_FALSE(s.last_activity);
  EXPECT_FALSE(s.nfc_enrollment_mode);  // a card enrolment ends with its employee's session
}

TEST(SessionState, ClearIfCurrentEndsOnlyTheSessionItWasMeantFor) {
  session::SessionState session;
  const auto first = session.begin("1");
  const auto second = session.begin("2");
  EXPECT_FALSE(session.clear_if_current(first)) << "a newer session stays";
  EXPECT_EQ(session.snapshot().current_user_id, "2");
  EXPECT_TRUE(session.clear_if_current(second));
  EXPECT_FALSE(session.snapshot().current_user_id.has_value());
  EXPECT_FALSE(session.snapshot().last_activity.has_value());
  // Clearing also moves the generation on, so the token just used no longer matches.
  EXPECT_NE(session.generation(), second);
}

TEST(SessionState, ConcurrentWritersNeverTearAValue) {
  session::SessionState session;
  {
    // The jthreads join when this block ends, so the check after it runs with no writer left.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 2000; ++i) {
          session.begin(std::to_string(t));
          const auto s = session.snapshot();
          // The ids are "0" to "3", one character each, so any other length would mean a
          // half-written string was copied.
          ASSERT_TRUE(!s.current_user_id || s.current_user_id->size() == 1);
        }
      });
    }
  }
  EXPECT_TRUE(session.snapshot().current_user_id.has_value());
}

}  // namespace
