// The simulated touch screen on the real window: a command whose item is missing, out of reach or
// covered by something that takes the touch is skipped with a warning that says which after a
// bounded wait, without a fruitless drag, and the commands behind it play; an item scrolled past in
// either direction, in a list or in lists within lists, is scrolled to; a touch goes through what
// takes no touch; and a stop ends the follower at once even when the UI thread no longer runs its
// event loop (the window has closed).
#include <QEvent>
#include <QObject>
#include <QQuickWindow>
#include <QString>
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

// An item tapped by a test fixture counts the taps that reach it; a tap that lands elsewhere, or a
// drag's press that the list takes over, does not count.
QString tapped_item(const char* name, const char* geometry) {
  return QStringLiteral(
             "Rectangle { id: %1; objectName: \"%1\"; property int taps: 0; %2\n"
             "  TouchArea { anchors.fill: parent; onClicked: %1.taps += 1 } }\n")
      .arg(QLatin1StringView(name), QLatin1StringView(geometry));
}

// Shown, but where no drag can bring it into view: nothing is dragged in vain.
struct OutOfReachCase {
  const char* name;
  const char* qml;
};

class OutOfReach : public TouchControl, public ::testing::WithParamInterface<OutOfReachCase> {};

TEST_P(OutOfReach, IsSkippedWithoutADragAndTheNextCommandPlays) {
  ASSERT_NE(harness_->create_qml(QString::fromLatin1(GetParam().qml)), nullptr);
  ASSERT_NE(harness_->create_qml(tapped_item("next_item", "z: 100; x: 900; y: 40; width: 100; height: 60")), nullptr);
  send("hold beyond_reach 100");
  send("tap next_item");
  QObject* next = harness_->find(QStringLiteral("next_item"));
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return next->property("taps").toInt() == 1; }, 10000));
  const auto warnings = log_.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"hold beyond_reach 100\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("cannot be scrolled into view"), std::string::npos) << warnings[0];
  // Only the next item's tap touched the window.
  EXPECT_EQ(counter_.presses, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Items, OutOfReach,
    ::testing::Values(
        OutOfReachCase{"BelowTheWindowInNoList",
                       "Rectangle { objectName: \"beyond_reach\"; x: 0; y: 610; width: 100; height: 25 }"},
        OutOfReachCase{"OutsideAClippingParentThatDoesNotScroll",
                       "Item { z: 100; x: 800; y: 300; width: 200; height: 100; clip: true\n"
                       "  Rectangle { objectName: \"beyond_reach\"; y: 150; width: 100; height: 25 } }"},
        OutOfReachCase{"BelowTheViewOfAListAtItsEnd",
                       "Flickable { z: 100; x: 800; y: 300; width: 200; height: 150; clip: true; contentHeight: 150\n"
                       "  Rectangle { objectName: \"beyond_reach\"; y: 200; width: 100; height: 25 } }"}),
    [](const auto& test) { return std::string(test.param.name); });

// Scrolled past upwards, where a tap at its place would land beside the list or off the window.
struct ScrolledAwayCase {
  const char* name;
  const char* list;  // %1 stands for the item
};

class ScrolledAway : public TouchControl, public ::testing::WithParamInterface<ScrolledAwayCase> {};

TEST_P(ScrolledAway, TheListsAreDraggedBackAndTheItemIsTapped) {
  QObject* list = harness_->create_qml(
      QString::fromLatin1(GetParam().list).arg(tapped_item("far_item", "x: 0; y: 50; width: 200; height: 60")));
  ASSERT_NE(list, nullptr);
  harness_->settle();
  send("tap far_item");
  QObject* far = list->findChild<QObject*>("far_item");
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return far->property("taps").toInt() == 1; }, 20000));
  EXPECT_TRUE(log_.messages(core::log::Level::warn, kTarget).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ScrolledAway,
    ::testing::Values(
        ScrolledAwayCase{"AboveTheWindow",
                         "Flickable { z: 100; width: 1024; height: 600; clip: true; contentHeight: 1600\n"
                         "  boundsBehavior: Flickable.StopAtBounds; contentY: 1000\n"
                         "  %1 }"},
        // Above the list's top edge, over what lies above the list on the screen.
        ScrolledAwayCase{"AboveAListsViewInsideTheWindow",
                         "Flickable { z: 100; y: 150; width: 1024; height: 400; clip: true; contentHeight: 1200\n"
                         "  boundsBehavior: Flickable.StopAtBounds; contentY: 150\n"
                         "  %1 }"},
        // The inner list lies above the outer one's view, and the item above the inner one's.
        ScrolledAwayCase{"InAListWithinAList",
                         "Flickable { z: 100; width: 1024; height: 600; clip: true; contentHeight: 1800\n"
                         "  boundsBehavior: Flickable.StopAtBounds; contentY: 900\n"
                         "  Flickable { y: 100; width: 600; height: 300; clip: true; contentHeight: 1000\n"
                         "    boundsBehavior: Flickable.StopAtBounds; contentY: 600\n"
                         "    %1 } }"}),
    [](const auto& test) { return std::string(test.param.name); });

// Something over the item: what takes a touch there covers it; what takes none lets the tap through.
struct CoverCase {
  const char* name;
  const char* properties;  // of the cover, a rectangle over the item's centre
  bool takes_touch;
  bool declared_first;
  bool covered;
};

class Cover : public TouchControl, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(Cover, ATapReachesTheItemOnlyWhereNothingOverItTakesTheTouch) {
  const CoverCase& c = GetParam();
  const QString item = tapped_item("under_item", "x: 600; y: 250; width: 200; height: 100");
  const QString cover =
      QStringLiteral(
          "Rectangle { id: cover; objectName: \"fixture_cover\"; x: 550; y: 200; width: 300; height: 200\n"
          "  color: \"#80000000\"; %1\n%2 }\n")
          .arg(QLatin1StringView(c.properties),
               c.takes_touch ? QStringLiteral("MultiPointTouchArea { anchors.fill: parent; mouseEnabled: true }")
                             : QString());
  QObject* fixture = harness_->create_qml(QStringLiteral("Item { z: 100; width: 1024; height: 600\n%1%2 }")
                                              .arg(c.declared_first ? cover + item : item + cover,
                                                   tapped_item("next_item", "x: 20; y: 500; width: 100; height: 60")));
  ASSERT_NE(fixture, nullptr);
  QObject* under = fixture->findChild<QObject*>("under_item");
  QObject* next = fixture->findChild<QObject*>("next_item");
  ASSERT_NE(under, nullptr);
  ASSERT_NE(next, nullptr);
  send("tap under_item");
  send("tap next_item");
  ASSERT_TRUE(QTest::qWaitFor([&] { return next->property("taps").toInt() == 1; }, 10000));
  const auto warnings = log_.messages(core::log::Level::warn, kTarget);
  if (c.covered) {
    EXPECT_EQ(under->property("taps").toInt(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(
        warnings[0].find(
            "\"tap under_item\": item under_item is covered by fixture_cover (MultiPointTouchArea takes the touch)"),
        std::string::npos)
        << warnings[0];
    // It waited for the cover to go, as for a missing item, and touched nothing meanwhile.
    EXPECT_EQ(counter_.presses, 1);
  } else {
    EXPECT_EQ(under->property("taps").toInt(), 1);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Covers, Cover,
    ::testing::Values(CoverCase{"APanelThatTakesTouches", "", true, false, true},
                      CoverCase{"EarlierButHigherInZ", "z: 1", true, true, true},
                      CoverCase{"LaterButLowerInZ", "z: -1", true, false, false},
                      CoverCase{"ADimmingThatTakesNoTouch", "", false, false, false},
                      CoverCase{"ADisabledPanel", "enabled: false", true, false, false},
                      CoverCase{"AnInvisiblePanel", "visible: false", true, false, false},
                      CoverCase{"APanelThatGoesWithinTheWait",
                                "Timer { running: true; interval: 500; onTriggered: cover.visible = false }", true,
                                false, false}),
    [](const auto& test) { return std::string(test.param.name); });

// The real window: an open update window lies over the start screen's PIN button.
TEST_F(TouchControl, AButtonUnderAnOpenWindowIsSkippedAndTheWindowNamed) {
  ASSERT_TRUE(harness_->write(QStringLiteral("AppState"), "update_modal_visible", true));
  send("tap idle_pin_tile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.messages(core::log::Level::warn, kTarget).empty(); }, 10000));
  const auto warnings = log_.messages(core::log::Level::warn, kTarget);
  EXPECT_NE(warnings[0].find("\"tap idle_pin_tile\": item idle_pin_tile is covered by update_modal ("),
            std::string::npos)
      << warnings[0];
  EXPECT_EQ(counter_.presses, 0);
  EXPECT_NE(screen(), kPinScreen);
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
