/*
 * Exercises the small records that threads share: the session, the admin PIN hash and the slot
 * that owns the tunnel process. Readers get copies or take ownership, so what they hold does not
 * change under them. The slot case starts real `sleep` and `true` commands, which must be on the
 * PATH.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/admin_pin_hash_cell.h"
#include "core/session_state.h"
#include "core/support_tunnel_slot.h"

namespace {

TEST(SessionState, StartsEmptyAndTheLastIdentificationWins) {
  core::SessionState session;
  auto s = session.snapshot();
  EXPECT_FALSE(s.current_user_id);
  EXPECT_FALSE(s.last_activity);
  EXPECT_FALSE(s.nfc_enrollment_mode);

  const auto t0 = core::SessionState::Clock::now();
  // Explicit times make the expected activity exact: the second call must replace both the user
  // and the time.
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

TEST(SessionState, ConcurrentWritersNeverTearAValue) {
  core::SessionState session;
  {
    // The threads join when this vector leaves the inner scope, so the last check runs after all
    // writes.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 2000; ++i) {
          session.begin(std::to_string(t));
          const auto s = session.snapshot();
          // The ids written are "0" to "3", so a length other than 1 would mean a torn value.
          ASSERT_TRUE(!s.current_user_id || s.current_user_id->size() == 1);
        }
      });
    }
  }
  EXPECT_TRUE(session.snapshot().current_user_id.has_value());
}

TEST(AdminPinHashCell, ChangeIsInForceAtOnce) {
  core::AdminPinHashCell empty;
  EXPECT_FALSE(empty.get());
  core::AdminPinHashCell cell(std::string("old"));
  cell.set(std::string("new"));
  EXPECT_EQ(cell.get(), "new");
}

TEST(SupportTunnelSlot, HoldsTheTunnelProcess) {
  core::SupportTunnelSlot slot;
  EXPECT_FALSE(slot.occupied());
  slot.with([](std::unique_ptr<core::Subprocess>& p) {
    // A failed assertion leaves only the lambda; the slot then stays empty and the check after it
    // fails too.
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
  // Null because `take` has just emptied the slot.
  EXPECT_EQ(slot.replace(std::make_unique<core::Subprocess>(std::move(quick).value())), nullptr);
  // The command ends in its own time, so this polls for about a second at most.
  for (int i = 0; i < 500 && slot.occupied(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(slot.occupied());
  // An ended process is still owned by the slot and can be taken for its exit status.
  auto ended = slot.take();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->wait().exit_code, 0);
}

}  // namespace
