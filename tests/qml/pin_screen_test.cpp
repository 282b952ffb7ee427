// The PIN entry screen driven through its real keypad: the digit limit, confirm from four digits,
// delete, cancel and the dots; its layout and colours in both languages.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include <cmath>
#include <memory>
#include <string>

#include "qml/screen_fixture.h"
#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"

namespace ui {
namespace {

using testing::ChangeRecorder;
using testing::near;

// The two dot colours and the two text colours, with the screen area's background, which shows
// between the dots.
const QColor kFilled(0x3b, 0x82, 0xf6);
const QColor kEmpty(0x33, 0x41, 0x55);
const QColor kPrimaryText(0xf1, 0xf5, 0xf9);
const QColor kCancel(0x94, 0xa3, 0xb8);
const QColor kArea(0x0f, 0x17, 0x2a);
// Key positions in the keypad, counted row by row from 0. Keys 0 to 8 carry the digits 1 to 9, so
// the bottom row is delete, zero, confirm.
constexpr int kDelete = 9;
constexpr int kZero = 10;
constexpr int kConfirm = 11;

// Builds on the shared screen fixture, which supplies the harness, the state and the item lookups.
// It records what the screen hands to the program and opens the PIN screen before each test.
class PinScreenTest : public testing::ScreenFixture {
 protected:
  void SetUp() override {
    // The base must run first: state_ is used on the next line.
    ScreenFixture::SetUp();
    state_->on_pin_submitted([this](const QString& pin) { submitted_.append(pin); });
    state_->on_back_to_idle([this] { ++back_to_idle_; });
    open();
  }

  // Also used within a test to enter the screen again. Settling lets the screen be built before it
  // is looked up.
  void open() {
    state_->set_current_screen(Screen::pin);
    harness_->settle();
    ASSERT_NE(item("PinScreen"), nullptr);
  }

  // Taps the keypad key of that digit ("0" to "9"), or the delete or confirm key.
  void tap_key(int index) {
    const QQuickItem* key = item(("keypad_key_" + std::to_string(index)).c_str());
    // A fatal failure here ends this helper, not the test that called it.
    ASSERT_NE(key, nullptr);
    harness_->click(key->mapToScene({40, 40}).toPoint());
  }
  // Takes the characters 0 to 9 and no others, since the key index is computed from the character:
  // '7' - '1' gives key 6, while '0' needs its own case.
  void type(const std::string& digits) {
    for (const char digit : digits) {
      tap_key(digit == '0' ? kZero : digit - '1');
    }
  }

  // A dot that is missing counts as not filled, so a wrong number of dots shows up as a wrong
  // count instead of a crash.
  int filled_dots() const {
    int filled = 0;
    for (int i = 0; i < 6; ++i) {
      const QQuickItem* dot = item(("pin_dot_" + std::to_string(i)).c_str());
      filled += (dot != nullptr && dot->property("filled").toBool()) ? 1 : 0;
    }
    return filled;
  }

  // The button is as wide as its caption, so its middle has to be measured; 24 is half of its
  // fixed height of 48.
  QPoint cancel_centre() const {
    const QQuickItem* button = item("pin_cancel_button");
    return button->mapToScene({button->width() / 2, 24}).toPoint();
  }

  QStringList submitted_;
  int back_to_idle_ = 0;
};

TEST_F(PinScreenTest, ConfirmHandsOverFromFourDigits) {
  type("123");
  EXPECT_EQ(state_->pin_input(), QStringLiteral("123"));
  EXPECT_EQ(filled_dots(), 3);
  tap_key(kConfirm);
  EXPECT_EQ(submitted_, QStringList{}) << "three digits are refused without a word";

  // The refused confirm left the three digits in place, so one more digit completes the entry.
  type("4");
  tap_key(kConfirm);
  EXPECT_EQ(submitted_, QStringList{QStringLiteral("1234")});
  EXPECT_EQ(state_->pin_input(), QStringLiteral("1234")) << "the screen leaves the PIN to the program";
  EXPECT_EQ(filled_dots(), 4);

  // The screen stays usable; a second confirm submits again.
  tap_key(kConfirm);
  EXPECT_EQ(submitted_, (QStringList{QStringLiteral("1234"), QStringLiteral("1234")}));
  // Submitting does not leave the screen; what happens next is up to the program.
  EXPECT_EQ(state_->current_screen(), 4);
}

TEST_F(PinScreenTest, SixDigitsAtMost) {
  type("98765432");
  EXPECT_EQ(state_->pin_input(), QStringLiteral("987654")) << "the seventh and eighth are ignored";
  EXPECT_EQ(filled_dots(), 6);
  tap_key(kConfirm);
  EXPECT_EQ(submitted_, QStringList{QStringLiteral("987654")});
  // Submitting does not empty the entry, so the limit of six still holds afterwards.
  type("0");
  EXPECT_EQ(state_->pin_input(), QStringLiteral("987654"));
}

// One tap on delete drops the whole entry, not just its last digit. The input contains zeros to
// cover the key that does not follow the digit arithmetic.
TEST_F(PinScreenTest, DeleteEmptiesTheWholeEntry) {
  type("10203");
  EXPECT_EQ(filled_dots(), 5);
  tap_key(kDelete);
  EXPECT_EQ(state_->pin_input(), QString());
  EXPECT_EQ(filled_dots(), 0);
  tap_key(kDelete);  // on an empty entry nothing happens
  tap_key(kConfirm);
  EXPECT_EQ(state_->pin_input(), QString());
  // Confirm on an empty entry is refused like any entry shorter than four digits.
  EXPECT_EQ(submitted_, QStringList{});
  type("0");
  // The entry is text, so a leading zero is kept.
  EXPECT_EQ(state_->pin_input(), QStringLiteral("0"));
}

TEST_F(PinScreenTest, CancelEmptiesReturnsAndTellsTheProgramInThatOrder) {
  type("55");
  // Made after typing, so that the two digits do not appear among the entries. The callback set
  // next takes the place of the one from SetUp.
  ChangeRecorder recorder(state_);
  state_->on_back_to_idle([&] { recorder.note(QStringLiteral("invoke back_to_idle")); });
  harness_->click(cancel_centre());
  harness_->settle();
  // When the program is told, the entry is already empty and the screen already switched, so its
  // callback sees the final state.
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("pin_input"), QStringLiteral("current_screen"),
                                             QStringLiteral("invoke back_to_idle")}));
  EXPECT_EQ(state_->current_screen(), 0);
  EXPECT_EQ(count("PinScreen"), 0);
  EXPECT_EQ(count("IdleScreen"), 1);
  EXPECT_EQ(submitted_, QStringList{});
}

// The screen itself neither clears the entry it finds nor the one it leaves: the program empties it
// (on every way into this screen, at the end of an identification, on the way back to idle).
TEST_F(PinScreenTest, TheScreenShowsTheEntryTheProgramHolds) {
  // Leaving first means that the screen is entered anew with an entry already in place, instead of
  // watching it change.
  state_->set_current_screen(Screen::idle);
  state_->set_pin_input(QStringLiteral("12"));
  open();
  EXPECT_EQ(filled_dots(), 2);
  EXPECT_EQ(state_->pin_input(), QStringLiteral("12"));
  type("3");
  // Switching the screen from outside is not a cancel, so the digits must survive it.
  state_->set_current_screen(Screen::action);
  harness_->settle();
  EXPECT_EQ(count("PinScreen"), 0);
  EXPECT_EQ(state_->pin_input(), QStringLiteral("123"));
}

TEST_F(PinScreenTest, LayoutAndColoursInBothLanguages) {
  struct Case {
    const char* language;
    const char* title;
    const char* cancel;
  };
  const Case cases[] = {{"de", "PIN eingeben", "Abbrechen"}, {"en", "Enter PIN", "Cancel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(apply_translations(harness_->main(), c.language).ok());
    state_->set_pin_input(QStringLiteral("123"));
    // Colours change by fading, so the pixels below are correct just after the fades have ended.
    finish_fades();

    const QQuickItem* title = item("pin_title_text");
    const QQuickItem* button = item("pin_cancel_button");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
    EXPECT_EQ(button->property("text").toString(), QString::fromUtf8(c.cancel));

    // Column at screen x 226, keypad at 526, both in the 400 px row at y 68 of the area.
    const qreal title_height = std::ceil(title->implicitHeight());
    // 64 is the header and 68 the row's offset in the area. The column holds the title, 24, dots
    // 24, 24 and the button 48, that is the title plus 120. A title of 34 leaves 400 - 154 = 246,
    // so the top is 132 + 123 = 255.
    const qreal top = 64 + 68 + (400 - (title_height + 120)) / 2;
    EXPECT_EQ(title->mapToScene({0, 0}), QPointF(226, top));
    EXPECT_EQ(title->size(), QSizeF(250, title_height));
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 28);
    EXPECT_EQ(title->property("font").value<QFont>().weight(), 600);
    EXPECT_EQ(title->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(scene_rect("pin_dots").topLeft(), QPointF(226, top + title_height + 24));
    EXPECT_EQ(item("pin_dots")->size(), QSizeF(250, 24));
    // Six dots of 24 with gaps of 20 take 244 of the 250 px, which leaves 3 on each side. The dots
    // repeat every 44 px, so the last starts at 229 + 220 = 449.
    EXPECT_EQ(scene_rect("pin_dot_0").topLeft(), QPointF(229, top + title_height + 24));
    EXPECT_EQ(scene_rect("pin_dot_5").topLeft(), QPointF(449, top + title_height + 24));
    const qreal button_width = std::ceil(item("touch_button_label")->implicitWidth());
    EXPECT_EQ(button->mapToScene({0, 0}), QPointF(226 + (250 - button_width) / 2, top + title_height + 72));
    EXPECT_EQ(button->size(), QSizeF(button_width, 48)) << "as wide as its caption, centred under the dots";
    EXPECT_EQ(scene_rect("keypad").topLeft(), QPointF(526, 132));
    EXPECT_EQ(item("keypad")->size(), QSizeF(272, 400));
    EXPECT_EQ(scene_rect("keypad_key_0").topLeft(), QPointF(526, 148));
    // Key 11 is in the third column and fourth row. Keys repeat every 96 px, which gives 526 + 192
    // and 148 + 288.
    EXPECT_EQ(scene_rect("keypad_key_11").topLeft(), QPointF(718, 436));

    // Pixels: three filled dots, three empty ones, the texts in their colours, the keys' faces.
    const QPointF dots = scene_rect("pin_dot_0").topLeft();
    // The middles of the third and fourth dots, the last filled and the first empty one for "123".
    // The probe after them lies 2 px left of the first dot, on the background.
    EXPECT_TRUE(near(harness_->pixel((dots + QPointF(2 * 44 + 12, 12)).toPoint()), kFilled));
    EXPECT_TRUE(near(harness_->pixel((dots + QPointF(3 * 44 + 12, 12)).toPoint()), kEmpty));
    EXPECT_TRUE(near(harness_->pixel((dots + QPointF(-2, 12)).toPoint()), kArea));
    EXPECT_TRUE(shows(title, kPrimaryText));
    EXPECT_TRUE(shows("touch_button_label", kCancel));
    EXPECT_TRUE(near(harness_->pixel({526 + 40, 148 + 10}), QColor(0x33, 0x41, 0x55)));
    EXPECT_TRUE(near(harness_->pixel({526 + 40, 148 + 3 * 96 + 10}), QColor(0xef, 0x44, 0x44))) << "delete";
    EXPECT_TRUE(near(harness_->pixel({526 + 192 + 40, 148 + 3 * 96 + 10}), QColor(0x22, 0xc5, 0x5e))) << "confirm";
  }
}

}  // namespace
}  // namespace ui
