/*
 * Runs fingerprint enrolments through the real worker thread against a simulated sensor, and
 * checks both what the worker reports and what the sensor received. Each test starts the worker
 * with detection paused, scripts the fingers, sends a command and collects events up to the
 * completion. Progress starts at step 0 and takes three steps per placement: finger captured,
 * waiting for the lift, ready for the next. Six placements therefore end at step 18, and the last
 * step reached tells where a failure happened.
 */
#include <gtest/gtest.h>

#include "worker_harness.h"

namespace {

using namespace fp_test;

// These are the four parameter bytes of a light command (0x35), found at bytes 10 to 13 of a
// packet. They pick out one light setting, so a scripted refusal leaves the other light commands
// alone.
const Bytes kLedRed{0x02, 0x20, 0x01, 0x03};
const Bytes kLedBlue{0x03, 0x00, 0x02, 0x00};

// A started worker with detection paused, so that every capture belongs to the enrolment.
class Enrolment : public ::testing::Test {
 protected:
  // The order matters: the worker must be ready before it takes the pause, and the log is cleared
  // only once the flag is set. Packet counts in the tests then leave out start-up and detection.
  void start(fp::WorkerTiming timing = fast_worker()) {
    w.start(timing);
    ASSERT_TRUE(w.wait_ready(capture));
    ASSERT_TRUE(w.commands.send(fp::PauseDetection{}));
    ASSERT_TRUE(eventually([&] { return w.paused->load(); }));
    w.sim.clear_log();
  }

  // Declared before the harness, so it is destroyed after it and outlives what the worker logs
  // while it is torn down.
  core::log::Capture capture;
  WorkerHarness w;
};

TEST_F(Enrolment, SixPlacementsReplaceTheTemplateInTheEmployeesSlot) {
  w.sim.set_template(5, 1);  // an older finger of the same slot
  start();
  w.sim.script_fingers(placements(6));
  // Employee 205 gets slot 5, as 1005 does in the failure table. The completion event carries the
  // slot, not the employee's id.
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna Berg", 205}));

  auto events = w.events_until_complete();
  EXPECT_EQ(progress_steps(events), steps_up_to(18));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()), (fp::EnrollComplete{std::nullopt, 5, true}));
  EXPECT_EQ(w.sim.template_at(5), 42u);
  EXPECT_EQ(w.sim.template_count(), 1u);

  // The paused worker keeps switching the light off until it takes the command; the enrolment's
  // own first exchange is the deletion of the slot.
  const auto packets = w.sim.received();
  // Byte 9 is the instruction code, after two start bytes, four address bytes, the type and a
  // two-byte length. Skipping 0x35 leaves 0x0C with slot 5 and count 1; the sum 01+07+0C+05+01
  // gives the closing 0x1A.
  const auto first = std::find_if(packets.begin(), packets.end(), [](const Bytes& p) { return p[9] != 0x35; });
  ASSERT_NE(first, packets.end());
  EXPECT_EQ(*first,
            (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x1A}));
  // Six placements need six conversions (0x02), five merges (0x05) and a single store (0x06).
  EXPECT_EQ(w.sim.count(0x02), 6u);
  EXPECT_EQ(w.sim.count(0x05), 5u);
  EXPECT_EQ(w.sim.count(0x06), 1u);
  EXPECT_TRUE(has_message(capture, Level::info, "Starting enrollment for Anna Berg (slot 5)"));
  EXPECT_TRUE(has_message(capture, Level::info, "Enrollment completed successfully for slot 5"));
  EXPECT_TRUE(w.sim.problems().empty());
}

TEST_F(Enrolment, NoFingerAtTheFourthPlacementTimesOut) {
  start();
  w.sim.script_fingers(placements(3));
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 5}));

  auto events = w.events_until_complete();
  EXPECT_EQ(progress_steps(events), steps_up_to(9));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()),
            (fp::EnrollComplete{std::string("Timeout waiting for finger"), 5, false}));
  // The red flash follows the last capture of the finger wait.
  const auto packets = w.sim.received();
  // Both indexes start at 0, so a red flash that was never sent also fails the comparison below.
  std::size_t last_capture = 0, red = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i][9] == 0x01) last_capture = i;
    if (packets[i][9] == 0x35 && Bytes(packets[i].begin() + 10, packets[i].begin() + 14) == kLedRed) red = i;
  }
  EXPECT_GT(red, last_capture);
  EXPECT_FALSE(w.sim.template_at(5).has_value());
  EXPECT_TRUE(has_message(capture, Level::error, "Enrollment failed: Timeout waiting for finger"));
}

// One worker runs all the rows in turn, so each failure must also leave it able to take the next
// enrolment. When the red flash is refused after a time-out, the light error is reported in place
// of the time-out.
TEST_F(Enrolment, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(R503Simulator&)> arrange;
    std::vector<int> steps;
    std::string error;
    // Whether slot 5 holds a template afterwards. Only the refused blue light leaves one, because
    // it comes after the store. The row after it expects an empty slot again, which relies on each
    // enrolment deleting the slot first.
    bool stored;
  } cases[] = {
      {"finger kept on after placement 2",
       [](R503Simulator& sim) {
         // The first finger is lifted by the script, the second is placed for good. Step 4
         // captures it and step 5 waits for a lift that never comes.
         sim.script_fingers({42u, std::nullopt});
         sim.place_finger(42);
       },
       steps_up_to(5), "Timeout waiting for finger removal", false},
      {"red flash refused after a finger time-out",
       [](R503Simulator& sim) { sim.queue_reply_when(0x35, kLedRed, 0x1F); }, steps_up_to(0),
       "LED control failed: 0x1F", false},
      {"messy image at placement 2",
       [](R503Simulator& sim) {
         sim.script_fingers(placements(2));
         // The reply applies only to a conversion whose first parameter is 2, so placement 1
         // passes and the enrolment stops at step 4.
         sim.queue_reply_when(0x02, {0x02}, 0x06);
       },
       steps_up_to(4), "Image too messy", false},
      {"a different finger at placement 3",
       [](R503Simulator& sim) {
         auto script = placements(2);
         // The lift is needed before finger 43 can count as a third placement. It is captured at
         // step 7, and then the merge with the two prints of finger 42 fails.
         script.emplace_back(std::nullopt);
         script.emplace_back(43u);
         sim.script_fingers(script);
       },
       steps_up_to(7), "Failed to combine templates", false},
      {"slot refused by the sensor",
       [](R503Simulator& sim) {
         sim.script_fingers(placements(6));
         sim.queue_reply(0x06, 0x0B);
       },
       steps_up_to(17), "Invalid slot ID", false},
      {"blue light refused after storing",
       [](R503Simulator& sim) {
         sim.script_fingers(placements(6));
         sim.queue_reply_when(0x35, kLedBlue, 0x1F);
       },
       steps_up_to(18), "LED control failed: 0x1F", true},
      {"capture failing during a finger wait", [](R503Simulator& sim) { sim.queue_reply(0x01, 0x03); }, steps_up_to(0),
       "Image capture failed", false},
  };

  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A finger left on, an unfinished script or an unused light reply from the row before would
    // otherwise change this one.
    w.sim.lift_finger();
    w.sim.script_fingers({});
    w.sim.clear_reply(0x35);
    c.arrange(w.sim);
    ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 1005}));
    auto events = w.events_until_complete();
    EXPECT_EQ(progress_steps(events), c.steps);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()), (fp::EnrollComplete{c.error, 5, false}));
    EXPECT_EQ(w.sim.template_at(5).has_value(), c.stored);
    EXPECT_TRUE(has_message(capture, Level::error, "Enrollment failed: " + c.error));
  }
}

TEST_F(Enrolment, CancelStopsTheFingerWaitAndStoresNothing) {
  auto timing = fast_worker();
  timing.finger_limit = 10000ms;  // the real wait: only the cancellation can end it early
  start(timing);
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 5}));
  // The first event is step 0, which shows that the enrolment is running before the cancellation
  // is sent.
  auto first = w.events_until([](const auto&) { return true; });
  ASSERT_EQ(progress_steps(first), std::vector<int>{0});

  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.commands.send(fp::CancelEnrollment{}));
  auto events = w.events_until_complete();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1000ms);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()),
            (fp::EnrollComplete{std::string("Enrollment cancelled"), 5, false}));
  EXPECT_EQ(w.sim.count(0x06), 0u);
  EXPECT_FALSE(w.sim.template_at(5).has_value());
  ASSERT_TRUE(eventually([&] { return w.sim.led() == std::array<std::uint8_t, 4>{0x04, 0x00, 0x02, 0x00}; }));

  // The cancellation was used up: it is not handled a second time afterwards.
  std::this_thread::sleep_for(50ms);
  const auto info = capture.messages(Level::info, kTarget);
  EXPECT_EQ(std::count(info.begin(), info.end(), "Enrollment cancelled"), 1);
}

TEST_F(Enrolment, CancelWhileTheFingerIsStillOnEndsTheLiftWait) {
  auto timing = fast_worker();
  timing.lift_limit = 10000ms;
  start(timing);
  w.sim.place_finger(42);
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 5}));
  // Step 2 is the lift wait of the first placement. With the finger left on and a 10 s limit, only
  // the cancellation can complete the enrolment within the 2 s allowed below.
  auto lifting = w.events_until([](const auto& e) {
    auto p = std::get_if<fp::EnrollProgress>(&e);
    return p && p->step == 2;
  });
  ASSERT_EQ(progress_steps(lifting), steps_up_to(2));
  ASSERT_TRUE(w.commands.send(fp::CancelEnrollment{}));
  auto events = w.events_until_complete(2000ms);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()).error, "Enrollment cancelled");
  EXPECT_EQ(w.sim.count(0x06), 0u);
}

TEST_F(Enrolment, OtherCommandsDuringAnEnrolmentWaitTheirTurn) {
  start();
  w.sim.script_fingers(placements(6));
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 5}));
  w.events_until([](const auto& e) {
    auto p = std::get_if<fp::EnrollProgress>(&e);
    return p && p->step == 3;
  });
  // Sent at step 3, between the first and second placement. The command must neither end the
  // enrolment nor get lost: the enrolment succeeds, and the pause is lifted afterwards.
  ASSERT_TRUE(w.commands.send(fp::ResumeDetection{}));
  auto events = w.events_until_complete();
  EXPECT_TRUE(w.paused->load()) << "handled only after the enrolment";
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::get<fp::EnrollComplete>(events.back()).success);
  EXPECT_TRUE(eventually([&] { return !w.paused->load(); }));
}

TEST_F(Enrolment, ShutdownDuringAnEnrolmentEndsItAsCancelledAndThenTheWorker) {
  auto timing = fast_worker();
  timing.finger_limit = 10000ms;
  start(timing);
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 5}));
  w.events_until([](const auto&) { return true; });
  // The one command has to do two things: end the enrolment with a completion event, and then end
  // the thread. If the enrolment used it up, the join below would not return.
  ASSERT_TRUE(w.commands.send(fp::Shutdown{}));
  auto events = w.events_until_complete(2000ms);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()).error, "Enrollment cancelled");
  w.thread.join();
  EXPECT_TRUE(has_message(capture, Level::info, "Fingerprint thread shutting down"));
}

// The refusal is a single completion event with slot 0 and no step 0 before it. As the log was
// cleared in start(), the zero counts show that no deletion and no capture was sent.
TEST_F(Enrolment, ANegativeEmployeeIdIsRefusedWithoutTouchingTheSensor) {
  start();
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", -205}));
  auto events = w.events_until_complete();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<fp::EnrollComplete>(events[0]),
            (fp::EnrollComplete{std::string("Invalid employee id: -205"), 0, false}));
  EXPECT_EQ(w.sim.count(0x0C), 0u);
  EXPECT_EQ(w.sim.count(0x01), 0u);
}

}  // namespace
