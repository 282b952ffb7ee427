// Every tap counts, by finger as by mouse: each tappable component acts once per tap, also when it
// is tapped again within the double-click interval, and a press that slides off does nothing.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/key_delivery.h"
#include "ui/keyboard_global.h"

namespace ui {
namespace {

using testing::Harness;
using Pointer = testing::Harness::Pointer;

// A component at (100, 100), counting in `taps` what its owner would hear, and a point inside it
// that a tap hits.
struct Tappable {
  const char* name;
  // Has no closing brace: make() appends the position, the taps property and the brace, so a
  // snippet must end right after its last binding, without a semicolon.
  const char* qml;
  // Relative to the component's own top left corner; the tests map it to the scene before they
  // tap.
  QPoint inside;
};

// Built on the first call and returned by reference after that. Two tests loop over it, so one new
// entry puts a component under both the repeated-tap check and the slide-off check. The handler in
// a snippet is the signal its owner listens to, which for the toggle row and the language selector
// is not onClicked.
const std::vector<Tappable>& tappables() {
  static const std::vector<Tappable> all = {
      {"KeypadKey", "KeypadKey { label_text: \"1\"; onClicked: taps += 1", {40, 40}},
      {"KeyboardKey", "KeyboardKey { width: 60; text: \"a\"; onClicked: taps += 1", {30, 21}},
      {"KeyboardSpecialKey", "KeyboardSpecialKey { width: 100; label: \"ABC\"; onClicked: taps += 1", {50, 21}},
      {"PillButton", "PillButton { width: 160; height: 48; text: \"OK\"; onClicked: taps += 1", {80, 24}},
      {"IconButton", "IconButton { width: 200; text: \"Go\"; icon: \"check\"; onClicked: taps += 1", {100, 28}},
      {"TouchButton", "TouchButton { width: 120; text: \"Back\"; onClicked: taps += 1", {60, 24}},
      {"AdminTabButton",
       "AdminTabButton { width: 200; height: 48; label: \"System\"; icon: \"settings\"; onClicked: taps += 1",
       {100, 24}},
      {"ActionTile",
       "ActionTile { width: 180; height: 120; active: true; label: \"In\"; icon: \"play\"; onClicked: taps += 1",
       {90, 60}},
      {"AdminToggleRow", "AdminToggleRow { width: 300; label: \"PIN\"; onToggled: taps += 1", {26, 14}},
      {"AdminLanguageSelector", "AdminLanguageSelector { width: 208; onLanguage_selected: taps += 1", {50, 20}},
      {"WifiNetworkRow", "WifiNetworkRow { width: 400; ssid: \"Net\"; onClicked: taps += 1", {200, 28}},
      {"WifiModalHeaderButton", "WifiModalHeaderButton { icon_name: \"close\"; onClicked: taps += 1", {16, 16}},
      {"WifiActionButton", "WifiActionButton { width: 200; height: 44; text: \"Go\"; onClicked: taps += 1", {100, 22}},
  };
  return all;
}

// Starts a harness of its own for each test. Within one test the created components stay in the
// same window and share the same place, so the loops hide each one when they are done with it.
class TouchTapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    // A fatal failure here makes gtest skip the test body, so the tests can use harness_ without
    // checking it again.
    ASSERT_NE(harness_, nullptr);
  }

  // Completes the snippet, for example to KeypadKey { label_text: "1"; onClicked: taps += 1; x:
  // 100; y: 100; property int taps: 0 }. The result is null when the root is not a QQuickItem, so
  // callers assert on it before use.
  QQuickItem* make(const Tappable& tappable) {
    return qobject_cast<QQuickItem*>(harness_->create_qml(QString::fromLatin1(tappable.qml) +
                                                          QStringLiteral("; x: 100; y: 100; property int taps: 0 }")));
  }

  std::unique_ptr<Harness> harness_;
};

TEST_F(TouchTapsTest, EveryTapOfEveryComponentCountsAlsoWithinTheDoubleClickInterval) {
  for (const Tappable& tappable : tappables()) {
    for (const Pointer by : testing::kEveryPointer) {
      SCOPED_TRACE(std::string(tappable.name) + " by " + testing::pointer_name(by));
      // Each pointer gets a new component, so taps starts at 0 and no pressed state carries over
      // from the previous round.
      QQuickItem* probe = make(tappable);
      ASSERT_NE(probe, nullptr);
      const QPoint at = probe->mapToScene(tappable.inside).toPoint();
      harness_->click(at, by);
      // The second tap comes 100 ms after the first and the third directly after the second, so
      // both fall within Qt's usual double-click interval of 400 ms. A component that swallowed
      // the second press of a double click would end below 3.
      QTest::qWait(100);
      harness_->click(at, by);
      harness_->click(at, by);
      EXPECT_EQ(probe->property("taps").toInt(), 3);
      // A hidden item receives no presses, so the next component at the same place is tapped
      // alone.
      probe->setVisible(false);
      QTest::qWait(450);  // no double click across components
    }
  }
}

TEST_F(TouchTapsTest, APressThatSlidesOffAndIsReleasedOutsideDoesNothing) {
  for (const Tappable& tappable : tappables()) {
    for (const Pointer by : testing::kEveryPointer) {
      SCOPED_TRACE(std::string(tappable.name) + " by " + testing::pointer_name(by));
      QQuickItem* probe = make(tappable);
      ASSERT_NE(probe, nullptr);
      const QPoint at = probe->mapToScene(tappable.inside).toPoint();
      // 40 pixels up and left of the component's corner, which is outside whatever its size. Since
      // the component sits at 100, the point keeps clear of its parent's edge.
      const QPoint outside = probe->mapToScene({-40, -40}).toPoint();
      // Also as the second press of a double click.
      for (int round = 0; round < 2; ++round) {
        harness_->press(at, by);
        // Goes through the midpoint so that the pointer drags instead of jumping. For the keypad
        // key, (40, 40) and (-40, -40) meet at (0, 0), its corner.
        harness_->move((at + outside) / 2, by);
        harness_->move(outside, by);
        harness_->release(outside, by);
      }
      harness_->settle();
      EXPECT_EQ(probe->property("taps").toInt(), 0);
      probe->setVisible(false);
      // Longer than the usual 400 ms interval, so the first press on the next component does not
      // pair with the last one here.
      QTest::qWait(450);
    }
  }
}

// A block that appears above a button moves it only when the window lays out before its next frame.
// After settle() the button stands where it is drawn, and a tap there counts once: the layout does
// not move it away between the press and the release.
TEST_F(TouchTapsTest, ATapRightAfterABlockAppearsAboveTheButtonLandsOnIt) {
  for (const Pointer by : testing::kEveryPointer) {
    SCOPED_TRACE(testing::pointer_name(by));
    auto* column = qobject_cast<QQuickItem*>(
        harness_->create_qml(QStringLiteral("Column { x: 100; y: 100; property int block: 0; property int taps: 0\n"
                                            "  Item { width: 160; height: block }\n"
                                            "  PillButton { width: 160; height: 48; text: \"OK\"; "
                                            "onClicked: taps += 1 } }")));
    ASSERT_NE(column, nullptr);
    // The children stand in the order of their declaration: 0 is the block, 1 the button.
    QQuickItem* button = column->childItems().at(1);
    harness_->settle();
    // The button moves down by 200, back up to 0 and down again to 120, so both directions of the
    // shift are covered.
    for (const int block : {200, 0, 120}) {
      SCOPED_TRACE(block);
      // The count runs on over the three heights, so each round compares with its own start.
      const int before = column->property("taps").toInt();
      column->setProperty("block", block);
      harness_->settle();
      // The column has no spacing, so the button begins exactly where the block ends.
      EXPECT_EQ(button->y(), block);
      // Mapped again in each round because the button has moved; (80, 24) is the middle of its 160
      // by 48.
      harness_->click(button->mapToScene({80, 24}).toPoint(), by);
      harness_->settle();
      EXPECT_EQ(column->property("taps").toInt(), before + 1);
    }
    column->setVisible(false);
    QTest::qWait(450);
  }
}

TEST_F(TouchTapsTest, FourTapsOnKeypadOneGiveFourDigits) {
  for (const Pointer by : testing::kEveryPointer) {
    SCOPED_TRACE(testing::pointer_name(by));
    QObject* keypad = harness_->create_qml(
        QStringLiteral("Keypad { x: 100; y: 100; width: 352; height: 368; property string typed: \"\"\n"
                       "  onDigit_pressed: (digit) => typed += digit }"));
    ASSERT_NE(keypad, nullptr);
    // 40 pixels to the left edge of the first key plus 40 to its centre.
    const QPoint one = qobject_cast<QQuickItem*>(keypad)->mapToScene({40 + 40, 40}).toPoint();
    for (int i = 0; i < 4; ++i) {
      // With 150 ms between them, each tap falls within the double-click interval of the one
      // before.
      if (i > 0) QTest::qWait(150);
      harness_->click(one, by);
    }
    EXPECT_EQ(keypad->property("typed").toString(), QStringLiteral("1111"));
    qobject_cast<QQuickItem*>(keypad)->setVisible(false);
    QTest::qWait(450);
  }
}

// Fingers on the keypad at the same time, with the ids a touch screen gives them. A press is one
// press however many fingers are on a key: it counts once, when the last of them lifts inside.
TEST_F(TouchTapsTest, TwoFingersOnOneKeyTypeOneDigitAndOnTwoKeysBoth) {
  // Each case is a script of finger events. After each step the whole text typed so far is
  // compared, so a digit that comes too early fails at its own step and not just at the end.
  enum class Act { down, move, up };
  struct Step {
    Act act;
    // Tells the touch points apart; a finger keeps its number from down to up.
    int finger;
    int key;            // 0-11, row by row ("1" is 0, "5" is 4)
    QPoint offset;      // from the key's centre
    const char* typed;  // after the step
  };
  // kLeft and kRight lie 20 pixels from the centre, so both fingers stay on the same key. kAbove
  // suits the top row: the centre of key 0 is 40 below the keypad's top edge, so 130 higher is 90
  // above the keypad.
  constexpr QPoint kLeft(-20, -20), kRight(20, 20), kAbove(0, -130);
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"two fingers on one key",
       {{Act::down, 0, 0, kLeft, ""},
        {Act::down, 1, 0, kRight, ""},
        {Act::up, 0, 0, kLeft, ""},
        {Act::up, 1, 0, kRight, "1"}}},
      {"two fingers on one key, the second lifts first",
       {{Act::down, 0, 0, kLeft, ""},
        {Act::down, 1, 0, kRight, ""},
        {Act::up, 1, 0, kRight, ""},
        {Act::up, 0, 0, kLeft, "1"}}},
      {"two fingers on two keys",
       {{Act::down, 0, 0, {}, ""}, {Act::down, 1, 1, {}, ""}, {Act::up, 0, 0, {}, "1"}, {Act::up, 1, 1, {}, "12"}}},
      {"two fingers on two keys, the second lifts first",
       {{Act::down, 0, 0, {}, ""}, {Act::down, 1, 1, {}, ""}, {Act::up, 1, 1, {}, "2"}, {Act::up, 0, 0, {}, "21"}}},
      {"a finger resting on a key while another taps elsewhere",
       {{Act::down, 0, 4, {}, ""},
        {Act::down, 1, 0, {}, ""},
        {Act::up, 1, 0, {}, "1"},
        {Act::down, 1, 2, {}, "1"},
        {Act::up, 1, 2, {}, "13"},
        {Act::up, 0, 4, {}, "135"}}},
      {"a finger resting on a key while another taps the same key",
       {{Act::down, 0, 4, kLeft, ""},
        {Act::down, 1, 4, kRight, ""},
        {Act::up, 1, 4, kRight, ""},
        {Act::up, 0, 4, kLeft, "5"}}},
      {"the last finger slides off and lifts outside",
       {{Act::down, 0, 0, kLeft, ""},
        {Act::down, 1, 0, kRight, ""},
        {Act::up, 0, 0, kLeft, ""},
        {Act::move, 1, 0, kAbove, ""},
        {Act::up, 1, 0, kAbove, ""}}},
      {"the first finger slides off, the last lifts inside",
       {{Act::down, 0, 0, kLeft, ""},
        {Act::down, 1, 0, kRight, ""},
        {Act::move, 0, 0, kAbove, ""},
        {Act::up, 0, 0, kAbove, ""},
        {Act::up, 1, 0, kRight, "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new keypad per case starts with an empty text and with no finger down.
    auto* keypad = qobject_cast<QQuickItem*>(harness_->create_qml(
        QStringLiteral("Keypad { x: 100; y: 200; width: 352; height: 368; property string typed: \"\"\n"
                       "  onDigit_pressed: (digit) => typed += digit }")));
    ASSERT_NE(keypad, nullptr);
    std::vector<QQuickItem*> keys;
    // Collected in number order, so that keys[n] is the key that a step means by n.
    for (int n = 0; n < 12; ++n) {
      for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
        auto* key = qobject_cast<QQuickItem*>(found);
        // Keypads of earlier cases are hidden but not deleted here, and their keys have the same
        // names. Only the keys inside this keypad may be used.
        if (keypad->isAncestorOf(key)) keys.push_back(key);
      }
    }
    // A missing or doubled key would shift the indices after it, so the case stops here.
    ASSERT_EQ(keys.size(), 12u);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // For kLeft the point is (40, 40) + (-20, -20) = (20, 20) within the key.
      const QPoint at = keys[static_cast<std::size_t>(step.key)]->mapToScene({40, 40}).toPoint() + step.offset;
      switch (step.act) {
        case Act::down:
          harness_->finger_down(step.finger, at);
          break;
        case Act::move:
          harness_->finger_move(step.finger, at);
          break;
        case Act::up:
          harness_->finger_up(step.finger, at);
          break;
      }
      EXPECT_EQ(keypad->property("typed").toString().toStdString(), step.typed);
    }
    keypad->setVisible(false);
    QTest::qWait(450);
  }
}

TEST_F(TouchTapsTest, TheHeaderHoldStartsAlsoRightAfterATap) {
  QQuickItem* hold = qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("admin_hold_area")));
  ASSERT_NE(hold, nullptr);
  AppState* state = harness_->main().app_state_global();
  for (const Pointer by : testing::kEveryPointer) {
    SCOPED_TRACE(testing::pointer_name(by));
    // Closed again before each round; otherwise the wait below would succeed on the login that the
    // previous pointer opened.
    state->set_admin_login_visible(false);
    const QPoint at = hold->mapToScene({20, 20}).toPoint();
    harness_->click(at, by);
    // Short enough for the press that follows to count as the second one of a double click.
    QTest::qWait(100);
    harness_->press(at, by);
    // Events are processed while it waits, so the hold can run its time with the pointer still
    // down. It ends as soon as the login shows, or fails after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->admin_login_visible(); }, 5000))
        << "a hold begun as the second press of a double tap still opens the PIN login";
    harness_->release(at, by);
    QTest::qWait(450);
  }
  state->set_admin_login_visible(false);
}

// The on-screen keyboard under a focused field, with the program's delivery of key texts.
class KeyboardTapsTest : public TouchTapsTest {
 protected:
  void SetUp() override {
    // Must come first, since it starts the harness that everything below reads from.
    TouchTapsTest::SetUp();
    keyboard_ = harness_->main().keyboard_global();
    MainWindow* main = &harness_->main();
    // Captures a plain pointer to the window, so the handler must be gone before the harness is;
    // TearDown() sees to that.
    keyboard_->on_keyboard_key([main](const QString& text) { deliver_key(*main, text); });
    ASSERT_NE(harness_->create_qml(
                  QStringLiteral("Rectangle { x: 0; y: 0; width: 1024; height: 600; color: \"#000000\"\n"
                                 "  TextInput { objectName: \"probe_field\"; x: 10; y: 10; width: 400; height: 30 }\n"
                                 "  OnScreenKeyboard { x: 62; y: 300; width: 900; height: 240 } }")),
              nullptr);
    field_ = qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("probe_field")));
    ASSERT_NE(field_, nullptr);
    // The texts the tests expect depend on the field having the focus, so it is given before the
    // first tap.
    field_->forceActiveFocus();
  }
  void TearDown() override {
    // gtest calls TearDown() also after a failed SetUp(), when keyboard_ may still be null. The
    // harness is destroyed later, together with the fixture.
    if (keyboard_ != nullptr) keyboard_->on_keyboard_key(nullptr);
  }

  // Taps at half the key's width because the keys differ in width. gtest's ASSERT macros need a
  // void function, so a missing key is reported with EXPECT and gives (0, 0) instead of a null
  // access.
  QPoint key(const char* name) const {
    auto* target = qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("keyboard_key_%1").arg(name)));
    EXPECT_NE(target, nullptr) << name;
    return target == nullptr ? QPoint() : target->mapToScene({target->width() / 2, 21}).toPoint();
  }
  QString text() const { return field_->property("text").toString(); }
  void set_text(const QString& text) {
    field_->setProperty("text", text);
    // Set after the text, so that the cursor stands at its end and backspace removes the last
    // letter.
    field_->setProperty("cursorPosition", text.size());
  }

  // Both pointers are borrowed from the harness and not deleted here.
  KeyboardGlobal* keyboard_ = nullptr;
  QQuickItem* field_ = nullptr;
};

TEST_F(KeyboardTapsTest, RepeatedKeysTypeEveryTap) {
  for (const Pointer by : testing::kEveryPointer) {
    // Each gap is below the double-click interval; 0 sends the taps back to back.
    for (const int gap : {0, 100, 250}) {
      SCOPED_TRACE(std::string(testing::pointer_name(by)) + " every " + std::to_string(gap) + " ms");
      set_text({});
      for (int i = 0; i < 3; ++i) {
        if (i > 0 && gap > 0) QTest::qWait(gap);
        harness_->click(key("s"), by);
      }
      EXPECT_EQ(text(), QStringLiteral("sss"));

      set_text(QStringLiteral("Hallo"));
      harness_->click(key("backspace"), by);
      // Two taps must remove two letters: Hallo becomes Hall and then Hal.
      harness_->click(key("backspace"), by);
      EXPECT_EQ(text(), QStringLiteral("Hal"));

      harness_->click(key("shift_left"), by);
      harness_->click(key("shift_left"), by);
      // Shift starts off, so the first tap turns it on and the second off. Losing either of them
      // would leave it on.
      EXPECT_FALSE(keyboard_->shift_active()) << "shift tapped twice is off";
      // Keeps the next round's first tap from forming a double click with this round's last one.
      QTest::qWait(450);
    }
  }
}

}  // namespace
}  // namespace ui
