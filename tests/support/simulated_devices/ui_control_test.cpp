// The simulated touch screen on the real window: a command whose item is missing or out of reach is
// skipped with a warning after a bounded wait and at most one fruitless drag, the commands behind it
// play, an item deep in a list is still scrolled to, and a stop ends the follower at once even when
// the UI thread no longer runs its event loop (the window has closed).
#include <QEvent>
#include <QObject>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "core/owned_thread.h"
#include "support/simulated_devices/ui_control.h"
#include "support/temp_dir/temp_dir.h"
#include "support/ui/harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPinScreen = 4;
const std::string kTarget = "simulated_devices::touch";

// Counts the fingers that touch the window.
class PressCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::TouchBegin) ++presses;
    return false;
  }
  int presses = 0;
};

class TouchControl : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    harness_->window()->installEventFilter(&counter_);
    std::ofstream(file()).close();
    follower_ = core::OwnedThread(
        "touch control", [file = file()](std::stop_token stop) { simulated_devices::follow_ui_commands(file, stop); });
  }

  void TearDown() override {
    // A follower that hangs is let go by the event loop, so a failing test still ends.
    follower_.request_stop();
    (void)QTest::qWaitFor([&] { return follower_.wait_finished(0ms); }, 5000);
    follower_.stop();
  }

  std::filesystem::path file() const { return dir_ / "touches"; }
  void send(const std::string& command) const { std::ofstream(file(), std::ios::app) << command << "\n"; }
  int screen() const { return harness_->read("AppState", "current_screen").toInt(); }
  // Runs the event loop until the PIN screen shows or `timeout` passes.
  bool pin_screen_within(std::chrono::milliseconds timeout) const {
    return QTest::qWaitFor([&] { return screen() == kPinScreen; }, static_cast<int>(timeout.count()));
  }

  const core::log::Capture log_;
  test_support::TempDir dir_{"touch-control"};
  std::unique_ptr<ui::testing::Harness> harness_;
  PressCounter counter_;
  core::OwnedThread follower_;
};

TEST_F(TouchControl, AMissingItemIsSkippedWithAWarningAndTheNextCommandPlays) {
  const auto sent = Clock::now();
  send("tap no_such_item");
  send("tap idle_pin_tile");
  ASSERT_TRUE(pin_screen_within(10s)) << "screen " << screen();
  const auto took = Clock::now() - sent;
  // The missing item was waited for first, in order, for its whole bound.
  EXPECT_GE(took, simulated_devices::kLooksForAMissingItem * simulated_devices::kLookInterval);
  const auto warnings = log_.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"tap no_such_item\""), std::string::npos) << warnings[0];
  // Nothing was dragged or touched for it: only the PIN tile's tap.
  EXPECT_EQ(counter_.presses, 1);
}

// Shown, but below the screen's edge where no drag can bring it.
TEST_F(TouchControl, AnItemNoDragBringsIntoViewIsSkippedAfterOneDrag) {
  ASSERT_NE(harness_->create_qml("Rectangle { objectName: \"beyond_reach\"; x: 0; y: 575; width: 100; height: 25 }"),
            nullptr);
  send("hold beyond_reach 100");
  send("tap idle_pin_tile");
  ASSERT_TRUE(pin_screen_within(10s)) << "screen " << screen();
  const auto warnings = log_.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"hold beyond_reach 100\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("cannot be scrolled into view"), std::string::npos) << warnings[0];
  // One drag that moved nothing, then the PIN tile's tap; and no dragging after that.
  EXPECT_EQ(counter_.presses, 2);
  QTest::qWait(1000);
  EXPECT_EQ(counter_.presses, 2);
}

// The bound on drags still lets a long list be scrolled to its end.
TEST_F(TouchControl, AnItemDeepInAListIsScrolledIntoViewAndTapped) {
  QObject* list = harness_->create_qml(
      "Flickable { z: 100; width: 1024; height: 600; contentHeight: 1600; boundsBehavior: Flickable.StopAtBounds\n"
      "  Rectangle { id: far; objectName: \"far_item\"; property int taps: 0; y: 1450; width: 200; height: 60\n"
      "    MultiPointTouchArea { anchors.fill: parent; onPressed: far.taps += 1 } } }");
  ASSERT_NE(list, nullptr);
  send("tap far_item");
  QObject* far = list->findChild<QObject*>("far_item");
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return far->property("taps").toInt() == 1; }, 20000));
  EXPECT_TRUE(log_.messages(core::log::Level::warn, kTarget).empty());
}

// The window has closed: the UI thread's event loop has ended and the terminal stops its threads.
// A command that waits for its item, or a finger held down, must not hold that stop up.
class StopWhileWaiting : public TouchControl, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopWhileWaiting, TheFollowerEndsAtOnceWithoutTheEventLoop) {
  send(GetParam());
  // Under way: looking for the item, or the finger down.
  QTest::qWait(500);
  // The event loop ends; the follower goes on trying meanwhile, as the program shuts down.
  std::this_thread::sleep_for(300ms);
  follower_.request_stop();
  EXPECT_TRUE(follower_.wait_finished(500ms)) << "the follower waits for the UI thread";
}

INSTANTIATE_TEST_SUITE_P(Commands, StopWhileWaiting, ::testing::Values("tap no_such_item", "hold idle_pin_tile 60000"));

}  // namespace
