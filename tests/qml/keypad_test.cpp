// The numeric keypad and the PIN dots: which signal each key sends, where the keys and dots sit, and
// the colours of faces and dots by pixel.
#include <gtest/gtest.h>
#include <QPointingDevice>
#include <QQuickItem>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/colors.h"

namespace ui {
namespace {

using testing::Harness;
using testing::near;

// The tests build a Keypad or a row of PinDots from a QML string inside a running Harness, drive
// it with pointer events or property changes, and read back its properties, its geometry and the
// pixels on screen. Each fixture remembers the item it made last, and key() or dot() picks
// children of that item only, so make_keypad() or make_dots() has to run before them. Faces and
// fills are animated, so a settled colour may be read only after wait_for_fades(), while the tests
// of the fades read at once on purpose.
const QColor kSlate(0x33, 0x41, 0x55);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kLabel(0xf1, 0xf5, 0xf9);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kFilled(0x3b, 0x82, 0xf6);
const QColor kEmpty(0x33, 0x41, 0x55);
const QColor kRing(0x47, 0x55, 0x69);

// Waits out the face and dot fades (100 and 150 ms).
void wait_for_fades() {
  // qWait keeps the event loop running, so the animations advance meanwhile; a plain sleep would
  // hold them still. 250 ms leaves 100 ms to spare after the longer fade.
  QTest::qWait(250);
}

// GoogleTest makes a new fixture object for each test, so neither the harness nor keypad_ carries
// over from one test to the next.
class KeypadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    // A fatal failure here makes GoogleTest skip the test body, which is why the tests use
    // harness_ without checking it again.
    ASSERT_NE(harness_, nullptr);
  }

  // A keypad at (100, 100) in the window whose three handlers write what they got into `log`.
  QQuickItem* make_keypad(int width, int height) {
    // Each handler appends its entry with a trailing comma, so the log shows order and number of
    // signals as well as their kind. The cast yields null for a null or non-item object, hence the
    // ASSERT_NE around the calls.
    keypad_ = qobject_cast<QQuickItem*>(harness_->create_qml(
        QStringLiteral("Keypad { x: 100; y: 100; width: %1; height: %2; property string log: \"\"\n"
                       "  onDigit_pressed: (digit) => log += digit + \",\"\n"
                       "  onDelete_pressed: log += \"delete,\"\n"
                       "  onConfirm_pressed: log += \"confirm,\" }")
            .arg(width)
            .arg(height)));
    return keypad_;
  }

  // The n-th key (0 to 11, reading order) of the keypad made last.
  QQuickItem* key(int n) const {
    // Several keypads can exist at once, as in the grid test, and their keys share object names.
    // The ancestor check keeps a key of an earlier keypad from being returned.
    for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
      auto* item = qobject_cast<QQuickItem*>(found);
      if (item != nullptr && keypad_ != nullptr && keypad_->isAncestorOf(item)) {
        return item;
      }
    }
    ADD_FAILURE() << "no key " << n;
    return nullptr;
  }

  // x and y are in the item's own coordinates and may lie outside it, as with 90 or -8 on an 80 px
  // key. The scene position is rounded to whole pixels. The item must not be null.
  QPoint at(const QQuickItem* item, qreal x, qreal y) const { return item->mapToScene({x, y}).toPoint(); }
  QPoint centre(int n) const { return at(key(n), 40, 40); }
  // A point of the face clear of the key's label or icon.
  QColor face_pixel(int n) { return harness_->pixel(at(key(n), 40, 10)); }
  std::string log() const { return keypad_->property("log").toString().toStdString(); }

  std::unique_ptr<Harness> harness_;
  QQuickItem* keypad_ = nullptr;
};

// Keys 0 to 8 are the digits 1 to 9, key 9 is delete, key 10 is the digit 0 and key 11 is confirm.
// The other tests rely on the same numbering.
TEST_F(KeypadTest, EachKeyInReadingOrderSendsExactlyOneSignal) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  for (int n = 0; n < 12; ++n) {
    harness_->click(centre(n));
  }
  EXPECT_EQ(log(), "1,2,3,4,5,6,7,8,9,delete,0,confirm,");

  // The handlers only append, so the log is emptied before each new expectation.
  keypad_->setProperty("log", QString());
  harness_->click(centre(4));
  harness_->click(centre(4));
  EXPECT_EQ(log(), "5,5,") << "the same key twice sends the same digit twice";

  // The corners of the square, outside the drawn circle, belong to the key.
  keypad_->setProperty("log", QString());
  // The point (2, 2) is 38 px from the centre on both axes, about 54 px away, while a circle in an
  // 80 px square reaches only 40.
  harness_->click(at(key(0), 2, 2));
  harness_->click(at(key(11), 78, 78));
  EXPECT_EQ(log(), "1,confirm,");
}

TEST_F(KeypadTest, PressSlideOffAndReleaseSendsNothing) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  // The touch area's pressed state shows that the press really arrived. Without it, an empty log
  // could also mean that no event reached the key.
  auto* area = key(4)->findChild<QQuickItem*>(QStringLiteral("keypad_key_area"));
  ASSERT_NE(area, nullptr);
  harness_->press(centre(4));
  EXPECT_TRUE(area->property("pressed").toBool());
  // x = 90 is 10 px past the key's right edge and still in the 16 px gap before the next key, so
  // the release falls on no key at all.
  harness_->move(at(key(4), 90, 40));
  harness_->release(at(key(4), 90, 40));
  EXPECT_FALSE(area->property("pressed").toBool());
  // A press that starts beside the key and ends on it sends nothing either.
  harness_->press(at(key(4), -8, 40));
  harness_->move(centre(4));
  harness_->release(centre(4));
  EXPECT_EQ(log(), "");
}

TEST_F(KeypadTest, ASignalWithoutHandlerDoesNothingAndTheOthersStillWork) {
  auto* keypad = qobject_cast<QQuickItem*>(
      harness_->create_qml(QStringLiteral("Keypad { x: 0; y: 100; width: 352; height: 400; property string log: \"\"\n"
                                          "  onDigit_pressed: (digit) => log += digit }")));
  ASSERT_NE(keypad, nullptr);
  // key() and log() work on keypad_, so a keypad made without make_keypad() has to be stored here
  // by hand.
  keypad_ = keypad;
  harness_->click(centre(11));
  harness_->click(centre(9));
  harness_->click(centre(10));
  EXPECT_EQ(log(), "0");
}

TEST_F(KeypadTest, KeysKeepTheirSizeAndFormACentredGrid) {
  // xs holds the left edges of the three columns and ys the top edges of the four rows, relative
  // to the keypad. Keys are 80 px with 16 px gaps, so the grid is 3 * 80 + 2 * 16 = 272 wide and 4
  // * 80 + 3 * 16 = 368 high. At 352 x 400 it starts at (352 - 272) / 2 = 40 and (400 - 368) / 2 =
  // 16.
  struct Case {
    int width;
    int height;
    std::vector<qreal> xs;
    std::vector<qreal> ys;
  };
  const Case cases[] = {
      {352, 400, {40, 136, 232}, {16, 112, 208, 304}},   // the PIN screen's height, the admin dialogs' width
      {272, 368, {0, 96, 192}, {0, 96, 192, 288}},       // exactly its own size
      {600, 500, {164, 260, 356}, {66, 162, 258, 354}},  // larger: the keys do not grow
      {200, 300, {0, 96, 192}, {0, 96, 192, 288}},       // smaller: from the left and top, past the edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    QQuickItem* keypad = make_keypad(c.width, c.height);
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->implicitWidth(), 272);
    EXPECT_EQ(keypad->implicitHeight(), 368);
    for (int n = 0; n < 12; ++n) {
      const QQuickItem* k = key(n);
      ASSERT_NE(k, nullptr);
      // Reading order gives column n % 3 and row n / 3: key 7 is in column 1, row 2, so at 352 x
      // 400 it is expected at (136, 208).
      EXPECT_EQ(k->mapToItem(keypad, QPointF(0, 0)), QPointF(c.xs[n % 3], c.ys[n / 3])) << "key " << n;
      EXPECT_EQ(k->size(), QSizeF(80, 80)) << "key " << n;
    }
    keypad->setVisible(false);  // the harness deletes what it made
  }
}

TEST_F(KeypadTest, DigitKeysShowCentredLabelsAndTheOtherTwoTheirIcons) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  // Unlike key(), these counts are not narrowed to keypad_, so a second keypad within reach of
  // find_all would break them.
  EXPECT_EQ(harness_->find_all(QStringLiteral("keypad_key_label")).size(), 10u);
  EXPECT_EQ(harness_->find_all(QStringLiteral("keypad_key_back_icon")).size(), 1u);
  EXPECT_EQ(harness_->find_all(QStringLiteral("keypad_key_check_icon")).size(), 1u);

  // The index is the key number; nullptr marks the two keys that carry an icon in place of a
  // label.
  const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", nullptr, "0", nullptr};
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE("key " + std::to_string(n));
    QQuickItem* k = key(n);
    auto* label = k->findChild<QQuickItem*>(QStringLiteral("keypad_key_label"));
    if (digits[n] == nullptr) {
      EXPECT_EQ(label, nullptr);
      continue;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QString::fromLatin1(digits[n]));
    EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(label->property("color").value<QColor>(), kLabel);
    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 32);
    EXPECT_EQ(font.weight(), 600);
    EXPECT_EQ(label->width(), std::ceil(label->implicitWidth()));
    EXPECT_EQ(label->height(), std::ceil(label->implicitHeight()));
    // The label's size is rounded up to whole pixels, but its position may fall on a half: a width
    // of 19 gives x = 30.5.
    EXPECT_EQ(label->mapToItem(k, QPointF(0, 0)), QPointF((80 - label->width()) / 2, (80 - label->height()) / 2));
    EXPECT_EQ(k->findChild<QQuickItem*>(QStringLiteral("keypad_key_back_icon")), nullptr);
    EXPECT_EQ(k->findChild<QQuickItem*>(QStringLiteral("keypad_key_check_icon")), nullptr);
  }

  // offset is the icon's distance from the key's left and top edge when centred: (80 - 28) / 2 =
  // 26 and (80 - 32) / 2 = 24.
  struct IconCase {
    int key;
    const char* object_name;
    const char* name;
    qreal size;
    qreal offset;
    QPointF inside;  // a point of the shape, in its 24 x 24 design grid
  };
  const IconCase icons[] = {{9, "keypad_key_back_icon", "back", 28, 26, {16, 12}},
                            {11, "keypad_key_check_icon", "check", 32, 24, {9, 17.5}}};
  for (const IconCase& c : icons) {
    SCOPED_TRACE(c.name);
    QQuickItem* k = key(c.key);
    EXPECT_EQ(k->findChild<QQuickItem*>(QStringLiteral("keypad_key_label")), nullptr);
    auto* icon = k->findChild<QQuickItem*>(QString::fromLatin1(c.object_name));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("name").toString(), QString::fromLatin1(c.name));
    EXPECT_TRUE(icon->property("has_shape").toBool());
    EXPECT_EQ(icon->property("color").value<QColor>(), kWhite);
    EXPECT_EQ(icon->size(), QSizeF(c.size, c.size));
    EXPECT_EQ(icon->mapToItem(k, QPointF(0, 0)), QPointF(c.offset, c.offset));
    // Converts design grid units to pixels. For the back icon 28 / 24 turns (16, 12) into about
    // (18.7, 14) within the icon.
    const qreal scale = c.size / 24;
    EXPECT_TRUE(near(harness_->pixel(at(icon, c.inside.x() * scale, c.inside.y() * scale)), kWhite))
        << "the shape is drawn in white";
  }
  // The back arrow leaves the icon's top left corner to the red face.
  EXPECT_TRUE(near(harness_->pixel(at(key(9), 27, 27)), kRed));
}

TEST_F(KeypadTest, FacesDarkenByTheirOwnFactorsWhenHoveredAndPressed) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  struct Case {
    int key;
    QColor face;
    double hover;
    double pressed;
  };
  // The slate digit keys darken by 0.1 and 0.2, the red and green ones by 0.15 and 0.3, so both
  // groups need their own cases.
  const Case cases[] = {{0, kSlate, 0.1, 0.2}, {10, kSlate, 0.1, 0.2}, {9, kRed, 0.15, 0.3}, {11, kGreen, 0.15, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    // The keypad's origin is at (100, 100), so this is scene point (50, 50), clear of every key.
    // Each case starts there, or the rest colour would be read under a hover.
    const QPoint away = at(keypad_, -50, -50);
    harness_->move(away);
    wait_for_fades();
    EXPECT_TRUE(near(face_pixel(c.key), c.face)) << "at rest";

    harness_->move(centre(c.key));
    wait_for_fades();
    EXPECT_TRUE(near(face_pixel(c.key), darken(c.face, c.hover))) << "hovered";

    harness_->press(centre(c.key));
    wait_for_fades();
    EXPECT_TRUE(near(face_pixel(c.key), darken(c.face, c.pressed))) << "pressed";

    harness_->release(centre(c.key));
    wait_for_fades();
    EXPECT_TRUE(near(face_pixel(c.key), darken(c.face, c.hover))) << "a pointer still over it after the click";
    harness_->move(away);
  }
  // The neighbouring key was never touched.
  EXPECT_TRUE(near(face_pixel(1), kSlate));
}

TEST_F(KeypadTest, TheFaceFadesOverOneHundredMilliseconds) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  // The key exposes its animation object as a property, which lets the test read the duration and
  // the running state directly and not infer them from timing.
  auto* fade = key(4)->property("face_fade").value<QObject*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->property("duration").toInt(), 100);
  harness_->press(centre(4));
  EXPECT_TRUE(fade->property("running").toBool());
  // This holds only because nothing between the press and this check waits; once the animation has
  // advanced, the colour has moved on.
  EXPECT_EQ(key(4)->property("color").value<QColor>(), kSlate) << "the change starts from the rest colour";
  wait_for_fades();
  EXPECT_FALSE(fade->property("running").toBool());
  EXPECT_TRUE(near(key(4)->property("color").value<QColor>(), darken(kSlate, 0.2), 1));
  harness_->release(centre(4));
  EXPECT_TRUE(fade->property("running").toBool()) << "and back again";
}

TEST_F(KeypadTest, AfterATouchTheKeyShowsItsRestColourAndNotAHover) {
  ASSERT_NE(make_keypad(352, 400), nullptr);
  QPointingDevice* screen = QTest::createTouchDevice();
  // touchEvent returns a temporary sequence that sends its events when it is destroyed at the end
  // of the statement, so press and release arrive as two separate events with the fade in between.
  QTest::touchEvent(harness_->window(), screen).press(0, centre(7));
  wait_for_fades();
  EXPECT_TRUE(near(face_pixel(7), darken(kSlate, 0.2))) << "pressed by the finger";
  QTest::touchEvent(harness_->window(), screen).release(0, centre(7));
  wait_for_fades();
  EXPECT_EQ(log(), "8,");
  EXPECT_TRUE(near(face_pixel(7), kSlate)) << "the finger has gone, no hover shade stays behind";

  // A real pointer that comes over the key shows the hover shade again.
  harness_->move(at(keypad_, -50, -50));
  // Coming from outside the keypad, the pointer crosses the key's edge and then moves on within
  // it, as a real one would.
  harness_->move(at(key(7), 30, 30));
  harness_->move(centre(7));
  wait_for_fades();
  EXPECT_TRUE(near(face_pixel(7), darken(kSlate, 0.1)));
}

class PinDotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
  }

  // No height is given, so the row takes its implicit height of 24, which the layout test checks.
  QQuickItem* make_dots(int width) {
    dots_ = qobject_cast<QQuickItem*>(
        harness_->create_qml(QStringLiteral("PinDots { x: 100; y: 200; width: %1 }").arg(width)));
    return dots_;
  }

  QQuickItem* dot(int i) const {
    for (QObject* found : harness_->find_all(QStringLiteral("pin_dot_%1").arg(i))) {
      auto* item = qobject_cast<QQuickItem*>(found);
      if (item != nullptr && dots_->isAncestorOf(item)) {
        return item;
      }
    }
    ADD_FAILURE() << "no dot " << i;
    return nullptr;
  }

  // x and y count from the dot's own top left corner, so (12, 12) is the centre of a 24 px dot.
  QColor pixel(int i, qreal x, qreal y) { return harness_->pixel(dot(i)->mapToScene({x, y}).toPoint()); }

  std::unique_ptr<Harness> harness_;
  QQuickItem* dots_ = nullptr;
};

TEST_F(PinDotsTest, TheFirstPinLengthDotsAreFilled) {
  ASSERT_NE(make_dots(250), nullptr);
  struct Case {
    int pin_length;
    int filled;
  };
  // Lengths outside 0 to 6 are clamped: -1 fills none and 8 fills all six. One row goes through
  // the cases in turn, so each starts from the state the previous one left.
  const Case cases[] = {{-1, 0}, {0, 0}, {3, 3}, {6, 6}, {8, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pin_length " + std::to_string(c.pin_length));
    dots_->setProperty("pin_length", c.pin_length);
    wait_for_fades();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE("dot " + std::to_string(i));
      const bool filled = i < c.filled;
      const QQuickItem* d = dot(i);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->property("color").value<QColor>(), filled ? kFilled : kEmpty);
      EXPECT_EQ(d->property("border").value<QObject*>()->property("width").toInt(), filled ? 0 : 2);
      EXPECT_EQ(d->property("border").value<QObject*>()->property("color").value<QColor>(), kRing);
      EXPECT_TRUE(near(pixel(i, 12, 12), filled ? kFilled : kEmpty));
      // The ring is 2 px wide, so at the top middle of the dot y = 1 lies within it. A filled dot
      // has border width 0, and its fill reaches this point.
      EXPECT_TRUE(near(pixel(i, 12, 1), filled ? kFilled : kRing, 24)) << "the ring shows only on empty dots";
    }
  }
  EXPECT_EQ(harness_->find_all(QStringLiteral("pin_dot_6")).size(), 0u) << "never a seventh dot";
}

TEST_F(PinDotsTest, TheFillFadesWhileTheRingChangesAtOnce) {
  ASSERT_NE(make_dots(250), nullptr);
  // Starting from three settled dots means that going to 4 and back changes the fourth dot only.
  dots_->setProperty("pin_length", 3);
  wait_for_fades();
  QQuickItem* fourth = dot(3);
  auto* fade = fourth->property("fill_fade").value<QObject*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->property("duration").toInt(), 150);
  QObject* border = fourth->property("border").value<QObject*>();

  dots_->setProperty("pin_length", 4);
  // The checks up to the next wait must follow the property change directly, as they tell the
  // ring's instant switch from the fill that has yet to move.
  EXPECT_EQ(border->property("width").toInt(), 0) << "the ring goes at once";
  EXPECT_TRUE(fade->property("running").toBool());
  EXPECT_EQ(fourth->property("color").value<QColor>(), kEmpty) << "the fill has only begun to change";
  wait_for_fades();
  EXPECT_EQ(fourth->property("color").value<QColor>(), kFilled);

  dots_->setProperty("pin_length", 3);
  EXPECT_EQ(border->property("width").toInt(), 2) << "the ring comes back at once";
  EXPECT_TRUE(fade->property("running").toBool());
  wait_for_fades();
  EXPECT_EQ(fourth->property("color").value<QColor>(), kEmpty);
}

TEST_F(PinDotsTest, SixDotsCentredInTheRowAndTwentyFourPixelsHigh) {
  // xs holds the left edges of the dots. Six dots of 24 px with 20 px gaps take 6 * 24 + 5 * 20 =
  // 244, so a width of 250 starts at (250 - 244) / 2 = 3 and adds 44 per dot, up to 223.
  struct Case {
    int width;
    std::vector<qreal> xs;
  };
  const Case cases[] = {
      {250, {3, 47, 91, 135, 179, 223}}, {352, {54, 98, 142, 186, 230, 274}}, {244, {0, 44, 88, 132, 176, 220}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    QQuickItem* dots = make_dots(c.width);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->implicitWidth(), 244);
    EXPECT_EQ(dots->implicitHeight(), 24);
    EXPECT_EQ(dots->height(), 24);
    for (int i = 0; i < 6; ++i) {
      const QQuickItem* d = dot(i);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->position(), QPointF(c.xs[i], 0)) << "dot " << i;
      EXPECT_EQ(d->size(), QSizeF(24, 24));
      // Half of the 24 px side, which makes the rectangle a full circle.
      EXPECT_EQ(d->property("radius").toReal(), 12);
    }
    dots->setVisible(false);
  }
}

}  // namespace
}  // namespace ui
