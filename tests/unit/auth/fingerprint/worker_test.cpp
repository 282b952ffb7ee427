/*
 * Runs the fingerprint worker thread against a simulated R503 sensor and judges it from three
 * sides: the packets the simulator received, the events the worker sent and the lines it logged. A
 * test usually creates the log capture, starts the worker, waits until it is ready, then places
 * fingers, queues replies or sends commands. Worker and test run at the same time, so effects are
 * awaited with a time limit, while the absence of an effect is checked after a pause or after
 * other traffic has gone by. Detection keeps adding packets, so counts are compared with a
 * baseline taken just before. The last tests go through the spawn function and check what keeps
 * the thread alive.
 */
#include <gtest/gtest.h>

#include <functional>

#include "worker_harness.h"

namespace {

using namespace fp_test;

// The instruction codes of the packets received, LED commands written as 0x35 followed by their
// control byte (so 0x3504 is "off").
std::vector<int> line_codes(const R503Simulator& sim) {
  // In an R503 packet nine bytes (start code, address, packet type, length) come before the
  // instruction code, hence index 9, with the first parameter at index 10. An LED packet 0x35 with
  // control byte 0x04 therefore becomes 0x3500 | 0x04 = 0x3504, while other instructions keep
  // their one-byte value.
  std::vector<int> out;
  for (const auto& p : sim.received()) out.push_back(p[9] == 0x35 ? 0x3500 | p[10] : p[9]);
  return out;
}

// True when `needle` occurs in `hay` in this order (other items may lie between).
bool in_order(const std::vector<int>& hay, const std::vector<int>& needle) {
  // The search goes on behind the last hit, so an item listed twice in `needle` must occur twice
  // in `hay`. {1, 2, 1} is found in {1, 5, 2, 1} but not in {1, 2}. An empty `needle` is in order
  // in whatever list is given.
  auto it = hay.begin();
  for (int n : needle) {
    it = std::find(it, hay.end(), n);
    if (it == hay.end()) return false;
    ++it;
  }
  return true;
}

// The same search for log messages, which must match as whole strings and not as parts.
bool in_order(const std::vector<std::string>& hay, const std::vector<std::string>& needle) {
  auto it = hay.begin();
  for (const auto& n : needle) {
    it = std::find(it, hay.end(), n);
    if (it == hay.end()) return false;
    ++it;
  }
  return true;
}

// Waiting for the first capture (0x01) guarantees that the start-up exchanges are already in the
// simulator's log when it is read.
TEST(WorkerStartUp, OpensResetsChecksSwitchesTheLightOffAndStartsDetecting) {
  WorkerHarness w;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  ASSERT_TRUE(w.sim.wait_for_count(0x01, 1, 2000ms));

  EXPECT_TRUE(in_order(
      capture.messages(Level::info, kTarget),
      {"Fingerprint thread starting on " + w.sim.slave_path() + " at 57600 baud", "R503 sensor opened successfully",
       "Performing soft reset...", "Soft reset complete", "Check sensor attempt 1/3...", "Sensor check passed!",
       "R503 fingerprint thread ready (sensor_ok=true)"}));
  // The first five codes are compared exactly, so an extra or swapped start-up exchange fails
  // here. What follows them is left open because detection goes on sending while the test reads.
  const auto codes = line_codes(w.sim);
  ASSERT_GE(codes.size(), 5u);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 5), (std::vector<int>{0x36, 0x3D, 0x36, 0x3504, 0x01}));
  EXPECT_TRUE(w.sim.problems().empty());
}

// The reply 0x29 to 0x36 stays set for the whole test, so all three attempts fail and detection
// begins switched off. The enrolment at the end still succeeds, which is what switches detection
// on.
TEST(WorkerStartUp, ASensorThatNeverPassesServesCommandsWithoutDetectionUntilAnEnrolmentSucceeds) {
  WorkerHarness w;
  w.sim.set_reply(0x36, 0x29);
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));

  EXPECT_TRUE(has_message(capture, Level::info, "R503 fingerprint thread ready (sensor_ok=false)"));
  const auto warnings = capture.messages(Level::warn, kTarget);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Sensor check attempt 1 failed: Sensor abnormal",
                                                "Sensor check attempt 2 failed: Sensor abnormal",
                                                "Sensor check attempt 3 failed: Sensor abnormal"}));
  EXPECT_TRUE(has_message(capture, Level::error,
                          "Sensor check failed after 3 attempts - thread will continue but detection disabled"));

  // Without detection: only LED-off exchanges, about one per idle pause.
  const std::size_t offs = w.sim.count(0x35);
  // Three further LED exchanges prove that the worker's loop is still turning. Without them, a
  // count of zero captures could also mean a thread that hangs.
  EXPECT_TRUE(eventually([&] { return w.sim.count(0x35) >= offs + 3; }));
  EXPECT_EQ(w.sim.count(0x01), 0u);

  // The fingers are scripted before the command is sent, so that the enrolment finds them as soon
  // as it begins.
  w.sim.script_fingers(placements(6));
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 7}));
  auto events = w.events_until_complete();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<fp::EnrollComplete>(events.back()), (fp::EnrollComplete{std::nullopt, 7, true}));

  // Detection runs from now on.
  const std::size_t captures = w.sim.count(0x01);
  // The baseline was taken after the enrolment had completed, so captures made for the enrolment
  // itself can't be mistaken for detection.
  EXPECT_TRUE(w.sim.wait_for_count(0x01, captures + 2, 2000ms));
}

// The program's end during the start-up's waits (the sensor rebooting after the soft reset, the
// pause between sensor checks) ends the thread at once, and nothing after the stop is logged: no
// reset reported as complete, no verdict on checks that never ran.
TEST(WorkerStartUp, AStopDuringTheStartUpsWaitsEndsItWithoutReportingWhatWasCutShort) {
  // Each case stretches one start-up wait to 30 s. With a limit of 2 s for the thread to end, the
  // test passes only if the stop request interrupts that wait.
  struct Case {
    const char* name;
    const char* waiting_after;  // the last line before the wait
    std::function<void(fp::WorkerTiming&, R503Simulator&)> arrange;
  } cases[] = {
      {"sensor rebooting", "Performing soft reset...",
       [](fp::WorkerTiming& t, R503Simulator&) { t.soft_reset.restart = 30s; }},
      {"between sensor checks", "Sensor check attempt 1 failed: Sensor abnormal",
       [](fp::WorkerTiming& t, R503Simulator& sim) {
         t.check_retry = 30s;
         sim.set_reply(0x36, 0x29);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerHarness w;
    fp::WorkerTiming timing = fast_worker();
    c.arrange(timing, w.sim);
    core::log::Capture capture;
    w.start(timing);
    // The stop must arrive during the wait under test, so the test first looks for the line that
    // is logged just before it. The captured lines are searched for a part, as they hold more than
    // the message text.
    ASSERT_TRUE(eventually([&] {
      for (const auto& line : capture.lines()) {
        if (line.find(c.waiting_after) != std::string::npos) return true;
      }
      return false;
    }));
    // The number of lines is noted before the stop is requested. Whatever is logged afterwards
    // lies behind this position, and comparing that tail with an empty list prints the unwanted
    // lines on failure.
    const std::size_t lines_before = capture.lines().size();
    const auto stopping = std::chrono::steady_clock::now();
    w.halt.request_stop();
    w.thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    const auto lines = capture.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()),
              std::vector<std::string>{});
  }
}

// The failed open is reported twice, as an event for subscribers and as an error line with a
// prefix. After that the thread ends, which the test sees from both channels: the event channel
// closes and sending a command returns false.
TEST(WorkerStartUp, APortThatCannotBeOpenedGivesOneErrorEventAndEndsTheThread) {
  WorkerHarness w;
  core::log::Capture capture;
  w.start(fast_worker(), std::nullopt, std::string("/nonexistent/ttyR503"));
  w.handle = {};  // only the worker sends: the channel closes when it ends
  w.thread.join();

  const std::string text = "Failed to open /nonexistent/ttyR503: No such file or directory (os error 2)";
  auto first = w.events.recv_for(1000ms);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<fp::Error>(first.value()).message, text);
  EXPECT_TRUE(w.events.recv_for(1000ms).is_closed());
  EXPECT_TRUE(has_message(capture, Level::error, "Failed to initialize R503: " + text));
  EXPECT_FALSE(w.commands.send(fp::Enroll{"Anna", 1}));
}

// Finger 42 is stored in slot 7, and the event carries the slot, not the finger. The simulator's
// log is cleared after the start-up, so the sequence found belongs to detection.
TEST(WorkerDetection, AKnownFingerGivesMatchWithItsSlotAndTheLightSequence) {
  WorkerHarness w;
  w.sim.set_template(7, 42);
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  w.sim.clear_log();
  w.sim.script_fingers({42u});

  auto events = w.events_until([](const auto&) { return true; }, 3000ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<fp::Match>(events[0]), fp::Match{7});
  EXPECT_TRUE(has_message(capture, Level::info, "Fingerprint matched: slot 7"));
  // Capture, conversion and search (0x01, 0x02, 0x04) lead to the match light 0x3503. The second
  // 0x01 is the check whether the finger has gone, and the light goes off after it. Other packets
  // may lie between these.
  ASSERT_TRUE(eventually([&] { return in_order(line_codes(w.sim), {0x01, 0x02, 0x04, 0x3503, 0x01, 0x3504}); }));
  EXPECT_EQ(*w.sim.led(), (std::array<std::uint8_t, 4>{0x04, 0x00, 0x02, 0x00}));

  // A finger left on the sensor is found again once the removal wait has run out.
  w.sim.place_finger(42);
  auto again = w.events_until([](const auto& e) { return std::holds_alternative<fp::Match>(e); }, 3000ms);
  ASSERT_FALSE(again.empty());
  auto third = w.events_until([](const auto& e) { return std::holds_alternative<fp::Match>(e); }, 3000ms);
  ASSERT_FALSE(third.empty());
  EXPECT_EQ(std::get<fp::Match>(third.back()), fp::Match{7});
}

// Three ways to get no match: a finger without a template, a search reply that lacks its result,
// and a failed capture. The first two show the red light 0x3502, and the check at the end covers
// all three: none may have put an event in the channel.
TEST(WorkerDetection, UnknownFingersAndFailedSearchesFlashRedWithoutAnEvent) {
  WorkerHarness w;
  DebugLines debug;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));

  w.sim.clear_log();
  w.sim.script_fingers({99u});
  ASSERT_TRUE(eventually([&] { return in_order(line_codes(w.sim), {0x01, 0x02, 0x04, 0x3502, 0x01, 0x3504}); }));
  EXPECT_TRUE(has_message(capture, Level::info, "Fingerprint not recognized"));

  // Clearing the log again keeps the first finger's packets from satisfying the second sequence.
  w.sim.clear_log();
  w.sim.queue_reply(0x04, 0x00);  // a success without a page is no match
  w.sim.script_fingers({42u});
  ASSERT_TRUE(eventually([&] { return in_order(line_codes(w.sim), {0x01, 0x02, 0x04, 0x3502, 0x3504}); }));
  EXPECT_TRUE(has_message(capture, Level::warn, "Search error: Search failed: 0x00"));

  // The queued reply answers one capture, after which the simulator behaves normally again. It
  // needs no finger, since the capture is the first exchange of a detection cycle.
  w.sim.queue_reply(0x01, 0x01);
  ASSERT_TRUE(eventually([&] { return has_message(capture, Level::warn, "GenImage error: GenImg failed: 0x01"); }));

  EXPECT_TRUE(w.events.try_recv().is_empty());
}

// Lines of the target at `level` that contain `part`.
std::size_t count_lines(const core::log::Capture& capture, Level level, const std::string& part) {
  // A count is returned, not a yes or no, because the tests below must tell a line logged once
  // from one that is repeated.
  const auto lines = capture.messages(level, kTarget);
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& m) { return m.find(part) != std::string::npos; }));
}

TEST(WorkerDetection, CyclesWithoutAFingerWriteNoLineAboveDebug) {
  WorkerHarness w;
  DebugLines debug;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  // Start-up lines are partly INFO, so the check begins behind them.
  const auto before = capture.lines().size();
  // The worker logs a command after writing it, so the sensor can hold the 20th before its line
  // exists; the 21st is written only after the 20th was logged.
  ASSERT_TRUE(w.sim.wait_for_count(0x01, 21, 5000ms));

  // A copy is taken since the worker goes on logging. The level is searched with a space on both
  // sides, which keeps a message that merely contains the word from passing unless it stands alone
  // there too.
  const auto lines = capture.lines();
  for (std::size_t i = before; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(" DEBUG "), std::string::npos) << lines[i];
  }
  // Each exchange can still be traced.
  EXPECT_GE(count_lines(capture, Level::debug, "Sent cmd 0x01, waiting for response (timeout=500ms)"), 20u);
}

// A fault the detection cycle meets again on every retry is logged once when it begins, at DEBUG
// while it lasts, and is news again after it has gone.
TEST(WorkerDetection, ARepeatedFaultIsLoggedOncePerOccurrence) {
  // `fail` and `heal` switch a lasting fault on and off, in contrast to a queued reply that is
  // used up once. `retried` names the exchange that shows the fault being met again: a finger that
  // can't be converted repeats 0x02, an unknown one gets as far as the search 0x04.
  struct Case {
    const char* name;
    std::function<void(R503Simulator&)> fail, heal;
    std::uint8_t retried;  // the instruction repeated while the fault lasts
    Level level;
    std::string line;
    std::string healed;  // the INFO line when it has gone, if any
  } cases[] = {
      {"sensor stops answering", [](auto& sim) { sim.set_silent(true); }, [](auto& sim) { sim.set_silent(false); },
       0x01, Level::warn, "GenImage error: No response (timeout)", "Fingerprint sensor answers again"},
      {"finger too messy to convert",
       [](auto& sim) {
         sim.set_reply(0x02, 0x06);
         sim.place_finger(42);
       },
       [](auto& sim) {
         sim.lift_finger();
         sim.clear_reply(0x02);
       },
       0x02, Level::warn, "Img2Tz error: Image too messy", ""},
      {"unknown finger left in place", [](auto& sim) { sim.place_finger(99); }, [](auto& sim) { sim.lift_finger(); },
       0x04, Level::info, "Fingerprint not recognized", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerHarness w;
    DebugLines debug;
    core::log::Capture capture;
    w.start();
    ASSERT_TRUE(w.wait_ready(capture));

    // The second round proves that healing resets the memory of the fault: the line at its own
    // level must then have appeared twice in total, not once.
    for (std::size_t round = 1; round <= 2; ++round) {
      c.fail(w.sim);
      // Three more exchanges leave time for the first report and for a repeat. The total must
      // still equal the round number, so in round 1 a second line at the case's level would fail
      // the check.
      ASSERT_TRUE(w.sim.wait_for_count(c.retried, w.sim.count(c.retried) + 3, 5000ms));
      EXPECT_EQ(count_lines(capture, c.level, c.line), round);
      EXPECT_GE(count_lines(capture, Level::debug, c.line), 1u) << "the repeats stay traceable";
      c.heal(w.sim);
      // After healing, three captures let the worker complete cycles without the fault before the
      // next round. Without this wait the fault could return before its end was noticed and would
      // not count as new.
      const auto captures = w.sim.count(0x01);
      ASSERT_TRUE(w.sim.wait_for_count(0x01, captures + 3, 5000ms));
      EXPECT_EQ(count_lines(capture, c.level, c.line), round);
      if (!c.healed.empty()) {
        EXPECT_EQ(count_lines(capture, Level::info, c.healed), round);
      }
    }
    EXPECT_TRUE(w.events.try_recv().is_empty());
  }
}

// The cycle pause is raised to 800 ms so that it can be told apart from a direct retry: the
// capture after the failed conversion must arrive within 400 ms, half the pause.
TEST(WorkerDetection, AFailedConversionIsFollowedByTheNextCaptureWithoutThePause) {
  WorkerHarness w;
  DebugLines debug;
  auto timing = fast_worker();
  timing.cycle_pause = 800ms;
  core::log::Capture capture;
  w.start(timing);
  ASSERT_TRUE(w.wait_ready(capture));

  w.sim.queue_reply(0x02, 0x06);
  w.sim.script_fingers({42u});
  ASSERT_TRUE(w.sim.wait_for_count(0x02, 1, 3000ms));
  // The conversion is in the log as soon as it is received, but the test needs the packet after it
  // as well. It waits until the last entry is something other than 0x02.
  ASSERT_TRUE(eventually([&] {
    const auto codes = w.sim.instructions();
    return !codes.empty() && codes.back() != 0x02;
  }));
  // Codes and times share their index. The codes are copied first: the log can only have grown by
  // the time the times are copied, so an index valid in `codes` is valid in `times` too.
  const auto codes = w.sim.instructions();
  const auto times = w.sim.received_times();
  const auto i = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), 0x02) - codes.begin());
  ASSERT_LT(i + 1, codes.size());
  EXPECT_EQ(codes[i + 1], 0x01);
  EXPECT_LT(times[i + 1] - times[i], 400ms);
  EXPECT_TRUE(eventually([&] { return has_message(capture, Level::warn, "Img2Tz error: Image too messy"); }));
}

// The input is set high before the worker starts, so that its first detection cycle already sees
// it. Low is the level that lets captures through.
TEST(WorkerDetection, WakeUpInputHighMeansNoCaptures) {
  WorkerHarness w;
  core::log::Capture capture;
  w.board->set_input(17, hardware::Level::high);
  w.start(fast_worker(), 17);
  ASSERT_TRUE(w.wait_ready(capture));
  ASSERT_TRUE(eventually([&] { return w.board->is_taken(17); }));
  EXPECT_EQ(w.board->pull_of(17), hardware::Pull::up);

  const std::size_t before = w.sim.count(0x01);
  // That nothing happens can't be awaited, so the count is compared after a fixed time. The
  // capture that follows once the input is low shows that the worker was held back by the pin and
  // was not stuck.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(w.sim.count(0x01), before);

  w.board->set_input(17, hardware::Level::low);
  EXPECT_TRUE(w.sim.wait_for_count(0x01, before + 1, 2000ms));

  w.stop();
  // The pin is released when the worker ends, so it can be taken again.
  EXPECT_FALSE(w.board->is_taken(17));
}

// With the pin in use elsewhere the worker still becomes ready and captures anyway, as if no
// wake-up pin had been given.
TEST(WorkerDetection, AWakeUpPinThatCannotBeTakenLeavesThePolling) {
  WorkerHarness w;
  core::log::Capture capture;
  w.board->take_elsewhere(17);
  w.start(fast_worker(), 17);
  ASSERT_TRUE(w.wait_ready(capture));
  EXPECT_TRUE(w.sim.wait_for_count(0x01, 2, 2000ms));
}

// The paused flag is shared between the worker and its users. It changes when the worker handles
// the command, not when the command is sent, which is why the test waits for it.
TEST(WorkerCommands, PauseAndResumeDetection) {
  WorkerHarness w;
  DebugLines debug;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));

  ASSERT_TRUE(w.commands.send(fp::PauseDetection{}));
  ASSERT_TRUE(eventually([&] { return w.paused->load(); }));
  std::this_thread::sleep_for(30ms);  // a cycle that had begun ends
  const std::size_t captures = w.sim.count(0x01);
  const std::size_t leds = w.sim.count(0x35);
  // LED exchanges go on during the pause, so they serve as the clock: three of them pass without a
  // new capture.
  EXPECT_TRUE(eventually([&] { return w.sim.count(0x35) >= leds + 3; }));
  EXPECT_EQ(w.sim.count(0x01), captures);
  EXPECT_TRUE(has_message(capture, Level::debug, "Detection paused"));

  ASSERT_TRUE(w.commands.send(fp::ResumeDetection{}));
  EXPECT_TRUE(w.sim.wait_for_count(0x01, captures + 1, 2000ms));
  EXPECT_FALSE(w.paused->load());
  EXPECT_TRUE(has_message(capture, Level::debug, "Detection resumed"));
}

// With no enrolment running there is nothing to report, so the command may not produce an event.
// The short sleep gives a wrong one time to arrive.
TEST(WorkerCommands, CancelWhileIdleOnlyLogsAndSwitchesTheLightOff) {
  WorkerHarness w;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  w.sim.clear_log();
  ASSERT_TRUE(w.commands.send(fp::CancelEnrollment{}));
  ASSERT_TRUE(eventually([&] { return has_message(capture, Level::info, "Enrollment cancelled"); }));
  EXPECT_TRUE(eventually([&] { return in_order(line_codes(w.sim), {0x3504}); }));
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(w.events.try_recv().is_empty());
}

TEST(WorkerCommands, ShutdownEndsTheWorkerAndLeavesQueuedCommandsUnhandled) {
  WorkerHarness w;
  core::log::Capture capture;
  w.start();
  // The harness's own event sender is released, otherwise the event channel would stay open after
  // the worker has ended and the last check could not succeed.
  w.handle.event_tx.reset();
  ASSERT_TRUE(w.wait_ready(capture));
  // Detection is paused first so that the flag can serve as evidence: if the resume command queued
  // behind the shutdown were handled, the flag would be false at the end.
  ASSERT_TRUE(w.commands.send(fp::PauseDetection{}));
  ASSERT_TRUE(eventually([&] { return w.paused->load(); }));

  // The results of the sends below are ignored because the worker may already have ended after the
  // first of them, which makes the later ones fail.
  w.sim.clear_log();
  (void)w.commands.send(fp::Shutdown{});
  (void)w.commands.send(fp::Enroll{"Anna", 5});
  (void)w.commands.send(fp::ResumeDetection{});
  w.thread.join();

  EXPECT_TRUE(has_message(capture, Level::info, "Fingerprint thread shutting down"));
  // 0x0C is an exchange the enrolment makes early on, so a count of zero shows that the queued
  // enrolment was not started.
  EXPECT_EQ(w.sim.count(0x0C), 0u);
  EXPECT_TRUE(w.paused->load());
  EXPECT_FALSE(w.commands.send(fp::ResumeDetection{}));
  EXPECT_TRUE(w.events.recv_for(1000ms).is_closed());
}

// The handle holds a command sender of its own, so both it and the harness's sender must go before
// the worker sees the channel as disconnected. With one left, the join would not return.
TEST(WorkerCommands, ReleasingEveryCommandSenderEndsTheWorker) {
  WorkerHarness w;
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  w.commands = {};
  w.handle = {};
  w.thread.join();
  EXPECT_TRUE(has_message(capture, Level::info, "Command channel disconnected, shutting down"));
}

// The request is answered through the handle, so the call returns once the worker has carried it
// out or failed. The second call gets a refusal from the sensor, and the error reaches the caller
// with the reply code in its text.
TEST(WorkerCommands, ClearingTemplatesGoesThroughTheWorker) {
  WorkerHarness w;
  w.sim.set_template(3, 1);
  w.sim.set_template(150, 2);
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));

  auto cleared = w.handle.clear_templates(3000ms);
  ASSERT_TRUE(cleared.ok()) << cleared.error().plain();
  EXPECT_EQ(w.sim.template_count(), 0u);
  EXPECT_EQ(w.sim.count(0x0D), 1u);

  w.sim.queue_reply(0x0D, 0x01);
  auto refused = w.handle.clear_templates(3000ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().plain(), "Empty library failed: 0x01");
  EXPECT_TRUE(w.sim.problems().empty());
}

TEST(WorkerCommands, AClearRequestWhoseAskerGaveUpIsNeverCarriedOut) {
  WorkerHarness w;
  w.sim.set_template(3, 1);
  core::log::Capture capture;
  w.start();
  ASSERT_TRUE(w.wait_ready(capture));
  ASSERT_TRUE(w.commands.send(fp::PauseDetection{}));

  // The worker is busy waiting for a finger that never comes.
  ASSERT_TRUE(w.commands.send(fp::Enroll{"Anna", 9}));
  // 0x0C shows that the enrolment has begun. The worker handles one command after another, so the
  // clear request has to wait behind it and its 20 ms run out.
  ASSERT_TRUE(w.sim.wait_for_count(0x0C, 1, 2000ms));
  auto late = w.handle.clear_templates(20ms);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().plain(), "Fingerprint worker did not answer in time");

  // The enrolment must be over before the check means something, since only then does the worker
  // reach the abandoned request. The following 100 ms give it time to carry the request out by
  // mistake.
  w.events_until_complete();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(w.sim.count(0x0D), 0u);
  EXPECT_EQ(w.sim.template_at(3), 1u);

  w.stop();
  // Asking after the worker has stopped gives a different error from the timeout above, so callers
  // can tell a busy worker from one that has ended.
  auto gone = w.handle.clear_templates(100ms);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().plain(), "Fingerprint worker is not running");
}

// A use count of 1 shows that spawn kept no reference to the flag, as a thread left running with
// it would.
TEST(Spawn, DisabledFingerprintsStartNothing) {
  config::Settings settings;
  settings.auth.fingerprint_enabled = false;
  auto paused = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(fp::FingerprintWorker::spawn(settings, paused).has_value());
  EXPECT_EQ(paused.use_count(), 1);
}

// The worker lives as long as a handle with a command sender exists. The test drops the handles
// one by one and watches when the thread ends.
TEST(Spawn, TheSpawnedWorkerServesUntilItsLastHandleIsGone) {
  R503Simulator sim;
  sim.set_template(5, 42);
  config::Settings settings;
  settings.hardware.fingerprint_uart = sim.slave_path();
  auto paused = std::make_shared<std::atomic<bool>>(false);
  fp::WorkerOptions options;
  options.timing = fast_worker();
  core::log::Capture capture;

  auto worker = fp::FingerprintWorker::spawn(settings, paused, options);
  ASSERT_TRUE(worker.has_value());
  // The subscription is made before the finger is scripted, so the match can't be sent while
  // nobody listens.
  auto events = worker->subscribe();
  auto copy = *worker;
  ASSERT_TRUE(sim.wait_for_count(0x01, 1, 3000ms));
  sim.script_fingers({42u});
  auto match = events.recv_for(3000ms);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(std::get<fp::Match>(match.value()), fp::Match{5});

  worker.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(copy.wait_finished(0ms));  // a copy still holds the command channel
  // A handle without its two senders can still wait for the end of the thread but doesn't keep it
  // running. The last real sender goes with `copy`.
  auto watcher = copy;
  watcher.command_tx = {};
  watcher.event_tx = {};
  copy = {};
  EXPECT_TRUE(watcher.wait_finished(3000ms));
  EXPECT_TRUE(has_message(capture, Level::info, "Command channel disconnected, shutting down"));
  EXPECT_TRUE(events.recv_for(1000ms).is_closed());
  // The flag's last foreign reference may be released slightly after the worker counts as
  // finished, hence the polling.
  EXPECT_TRUE(eventually([&] { return paused.use_count() == 1; }));
}

}  // namespace
