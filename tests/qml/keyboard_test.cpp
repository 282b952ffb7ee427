// The on-screen keyboard: typing through real taps into a focused field, the one-shot shift and the
// symbol mode, the exact geometry of panel, rows, keys and faces, and the key colours.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/key_delivery.h"
#include "ui/keyboard_global.h"
#include "ui/translation_global.h"

namespace ui {
namespace {

using testing::Harness;
using testing::near;

const QColor kPanel(0x1e, 0x29, 0x3b);
const QColor kLetter(0x33, 0x41, 0x55);
const QColor kPressed(0x3b, 0x82, 0xf6);
const QColor kHover(0x2e, 0x3b, 0x4d);
// This and the next colour are darker shades of kPressed; their blue channels fall from 246 to 224
// to 205. The colour test relies on the difference to tell a held key from an active one.
const QColor kShiftPressed(0x36, 0x76, 0xe0);
const QColor kSymbolActive(0x31, 0x6c, 0xcd);

QQuickItem* item(QObject* object) {
  return qobject_cast<QQuickItem*>(object);
}

// The item called `name` under `root`, through the item tree (a repeater's keys are not the QObject
// children of their row).
QQuickItem* find_item(QQuickItem* root, const QString& name) {
  // Searches depth first and returns the first match: each child is compared before its own
  // subtree is searched, and null comes back when nothing under the root fits. The root itself is
  // not compared.
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) {
      return child;
    }
    if (QQuickItem* found = find_item(child, name)) {
      return found;
    }
  }
  return nullptr;
}

// Maps only the top left corner and keeps the item's own size, so the result is right for items
// that are neither scaled nor rotated.
QRectF scene_rect(QQuickItem* target) {
  return QRectF(target->mapToScene({0, 0}), target->size());
}

// The keyboard of a test host, 900 wide under a focused text field, with the program's delivery of
// key texts installed.
class KeyboardTest : public ::testing::Test {
 protected:
  // Prepares the whole path of a key: a tap on the keyboard calls the handler installed here,
  // which hands the text to the main window's delivery, and that reaches the field holding the
  // focus.
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    keyboard_global_ = harness_->main().keyboard_global();
    MainWindow* main = &harness_->main();
    // The handler captures a raw pointer into the harness, so it must not outlive it; TearDown
    // removes it while the harness still exists.
    keyboard_global_->on_keyboard_key([main](const QString& text) { deliver_key(*main, text); });
    host_ = item(harness_->create_qml(
        QStringLiteral("Rectangle { x: 0; y: 0; width: 1024; height: 600; color: \"#000000\"\n"
                       "  TextInput { objectName: \"probe_field\"; x: 10; y: 10; width: 400; height: 30\n"
                       "    property int accepted_count: 0; onAccepted: accepted_count += 1 }\n"
                       "  OnScreenKeyboard { x: 62; y: 300; width: 900; height: 240 } }")));
    ASSERT_NE(host_, nullptr);
    field_ = item(harness_->find(QStringLiteral("probe_field")));
    ASSERT_NE(field_, nullptr);
    // The field needs the active focus before the first tap, or the typed texts would have no
    // receiver. The assertion that follows keeps such a failure from looking like a keyboard that
    // does not type.
    field_->forceActiveFocus();
    ASSERT_TRUE(field_->hasActiveFocus());
  }

  void TearDown() override {
    // Googletest runs TearDown even when SetUp has stopped at a fatal assertion. The pointer is
    // then still null if the harness did not start.
    if (keyboard_global_ != nullptr) {
      keyboard_global_->on_keyboard_key(nullptr);
    }
  }

  QQuickItem* key(const std::string& name) {
    return item(harness_->find(QString::fromStdString("keyboard_key_" + name)));
  }

  QPoint centre_of(const std::string& name) {
    QQuickItem* target = key(name);
    // A fatal assertion cannot be used in a function that returns a value, so a missing key is
    // recorded as a failure and the point (0, 0) is returned.
    EXPECT_NE(target, nullptr) << name;
    return target == nullptr ? QPoint() : scene_rect(target).center().toPoint();
  }

  void tap(const std::string& name) { harness_->click(centre_of(name)); }

  // A pixel of the key's background beside its face.
  QColor key_colour(const std::string& name) {
    const QRectF rect = scene_rect(key(name));
    // Four pixels in from the left edge, at half the height. That keeps the sample away from the
    // centred label and from the key's corners.
    return harness_->pixel(QPoint(static_cast<int>(rect.x()) + 4, static_cast<int>(rect.center().y())));
  }

  QString field_text() const { return field_->property("text").toString(); }

  std::unique_ptr<Harness> harness_;
  KeyboardGlobal* keyboard_global_ = nullptr;
  QQuickItem* host_ = nullptr;
  QQuickItem* field_ = nullptr;
};

// The names of every static text in the accessibility tree below `node`.
void static_texts(QAccessibleInterface* node, std::set<QString>& names, int depth = 0) {
  // The depth limit ends the recursion should the tree be extremely deep or lead back to itself.
  // The names go into the caller's set, so a text shown twice, like that of the two shift keys, is
  // kept once.
  if (node == nullptr || depth > 64) return;
  if (node->role() == QAccessible::StaticText) names.insert(node->text(QAccessible::Name));
  for (int i = 0; i < node->childCount(); ++i) static_texts(node->child(i), names, depth + 1);
}

TEST_F(KeyboardTest, EveryKeyLabelAndCaptionIsAnAccessibleTextNamedAsShown) {
  for (const bool symbol : {false, true}) {
    SCOPED_TRACE(symbol ? "symbol mode" : "letters");
    // The mode is switched by a real tap, and only when it differs from the one wanted, because
    // the key toggles.
    if (symbol != keyboard_global_->symbol_mode()) tap("symbol");
    harness_->settle();
    // Collected anew for each mode, so a label left over from the letters cannot stand in for a
    // missing symbol.
    std::set<QString> names;
    static_texts(QAccessible::queryAccessibleInterface(harness_->window()), names);
    int shown = 0;
    for (const char* face : {"keyboard_label_face", "keyboard_special_label"}) {
      for (QObject* found : harness_->find_all(QString::fromLatin1(face))) {
        const QString text = found->property("text").toString();
        // An empty caption is neither checked nor counted, as it shows nothing that could be
        // named.
        if (text.isEmpty()) continue;
        ++shown;
        EXPECT_TRUE(names.count(text) == 1) << text.toStdString();
        // The walk from the window shows that the text can be reached, but not which object it
        // came from. Asking the object itself ties the name to this very label.
        QAccessibleInterface* own = QAccessible::queryAccessibleInterface(found);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->role(), QAccessible::StaticText);
        EXPECT_EQ(own->text(QAccessible::Name), text);
      }
    }
    // The 26 letter labels and the captions of the two shift keys, the mode key and enter make 30;
    // a space bar caption comes on top. The lower bound keeps the loop from passing because it
    // found nothing.
    EXPECT_GE(shown, 30) << "the letters, and the captions of shift, mode and enter";
  }
}

TEST_F(KeyboardTest, TapsTypeIntoTheFocusedFieldWithOneShotShiftAndSymbolMode) {
  // One stage of a running session. The field, shift and symbol mode carry over from step to step,
  // so each row starts where the one before it ended and the rows cannot be reordered.
  struct Step {
    std::vector<std::string> taps;
    QString text;  // the field's whole text afterwards
    bool shift;
    bool symbol;
  };
  // The row with shift, symbol, symbol and q starts in symbol mode: the two mode taps go to
  // letters and back, shift is still on, and q gives its shifted symbol, the exclamation mark. The
  // two shift keys share one state, which is why left followed by right switches it off.
  const std::vector<Step> steps = {
      {{"q", "w"}, QStringLiteral("qw"), false, false},
      {{"shift_left"}, QStringLiteral("qw"), true, false},
      {{"e"}, QStringLiteral("qwE"), false, false},  // shift is used up by one letter
      {{"r"}, QStringLiteral("qwEr"), false, false},
      {{"shift_left", "shift_right", "t"}, QStringLiteral("qwErt"), false, false},  // twice is off
      {{"shift_right", "space", "z"}, QStringLiteral("qwErt Z"), false, false},     // survives space
      {{"backspace", "backspace"}, QStringLiteral("qwErt"), false, false},
      {{"symbol"}, QStringLiteral("qwErt"), false, true},
      {{"q", "v", "b", "m"}, QStringLiteral("qwErt1!\\m"), false, true},  // m stays a letter
      {{"shift_left", "e"}, QStringLiteral("qwErt1!\\m§"), false, true},
      {{"shift_left", "a", "shift_left", "m", "shift_left", "n"}, QString::fromUtf8("qwErt1!\\m§€M°"), false, true},
      // Shift survives the symbol-mode key: it applies to the next letter in the new mode.
      {{"shift_left", "symbol", "symbol", "q"}, QString::fromUtf8("qwErt1!\\m§€M°!"), false, true},
      {{"symbol", "shift_right", "q"}, QString::fromUtf8("qwErt1!\\m§€M°!Q"), false, false},
      {{"enter"}, QString::fromUtf8("qwErt1!\\m§€M°!Q"), false, false},
  };
  for (const Step& step : steps) {
    std::string trace;
    for (const std::string& name : step.taps) {
      tap(name);
      trace += name + " ";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(field_text(), step.text);
    EXPECT_EQ(keyboard_global_->shift_active(), step.shift);
    EXPECT_EQ(keyboard_global_->symbol_mode(), step.symbol);
    // If a key took the focus when tapped, the texts of all later keys would miss the field.
    EXPECT_TRUE(field_->hasActiveFocus()) << "a key took the focus";
  }
  // TextInput emits accepted for Return, so the count shows that enter arrived as a key and was
  // not inserted as text; the last step also leaves the text unchanged.
  EXPECT_EQ(field_->property("accepted_count").toInt(), 1) << "enter arrives as Return";
}

TEST_F(KeyboardTest, AKeyTypesOnlyWhenReleasedOnIt) {
  const QPoint q = centre_of("q");
  harness_->press(q);
  EXPECT_EQ(field_text(), QString());
  // Long enough for an action on press, or a quick repeat, to show itself before the release.
  QTest::qWait(120);
  EXPECT_EQ(field_text(), QString()) << "a held key does not type or repeat";
  harness_->release(q);
  EXPECT_EQ(field_text(), QStringLiteral("q"));

  // Shift is switched on so that it can act as a witness: a typed letter would use it up, so it
  // must still be on after the abandoned tap.
  keyboard_global_->set_shift_active(true);
  harness_->press(centre_of("w"));
  // The press starts on w and the release lands on y, two rows lower. Neither key may type, so the
  // text remains the single q.
  harness_->move(centre_of("y"));
  harness_->release(centre_of("y"));
  EXPECT_EQ(field_text(), QStringLiteral("q")) << "released outside its key";
  EXPECT_TRUE(keyboard_global_->shift_active());
}

TEST_F(KeyboardTest, WithoutAHandlerATapTypesNothingButStillEndsShift) {
  // Shift is ended by the keyboard itself and not by the handler, so it must go off even when
  // nobody receives the text.
  keyboard_global_->on_keyboard_key(nullptr);
  keyboard_global_->set_shift_active(true);
  tap("q");
  EXPECT_EQ(field_text(), QString());
  EXPECT_FALSE(keyboard_global_->shift_active());
}

TEST_F(KeyboardTest, CapsShowWhatATapWouldType) {
  struct Case {
    bool shift;
    bool symbol;
    QString q, e, m, symbol_key;
  };
  // All four combinations of shift and symbol mode. The m has no symbol and keeps its letter in
  // both modes, yet still follows shift, while q goes from 1 to the exclamation mark. The mode key
  // names the mode a tap would lead to, not the current one.
  const Case cases[] = {
      {false, false, QStringLiteral("q"), QStringLiteral("e"), QStringLiteral("m"), QStringLiteral("123")},
      {true, false, QStringLiteral("Q"), QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("123")},
      {false, true, QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("m"), QStringLiteral("ABC")},
      {true, true, QStringLiteral("!"), QString::fromUtf8("§"), QStringLiteral("M"), QStringLiteral("ABC")},
  };
  // When a key does not have exactly one label, the number found is returned as text. The
  // comparison then fails with a readable message instead of reading from an empty list.
  const auto label_of = [&](const std::string& name) {
    const auto labels = key(name)->findChildren<QObject*>(QStringLiteral("keyboard_label_face"));
    return labels.size() == 1 ? labels.front()->property("text").toString()
                              : QStringLiteral("<%1 labels>").arg(labels.size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " symbol " << c.symbol);
    keyboard_global_->set_shift_active(c.shift);
    keyboard_global_->set_symbol_mode(c.symbol);
    EXPECT_EQ(label_of("q"), c.q);
    EXPECT_EQ(label_of("e"), c.e);
    EXPECT_EQ(label_of("m"), c.m);
    const auto caption = key("symbol")->findChild<QObject*>(QStringLiteral("keyboard_special_label"));
    EXPECT_EQ(caption->property("text").toString(), c.symbol_key);
    // Backspace has its icon and never a label; no letter key has an icon.
    EXPECT_EQ(key("backspace")->findChildren<QObject*>(QStringLiteral("keyboard_label_face")).size(), 0);
    EXPECT_EQ(key("backspace")->findChildren<QObject*>(QStringLiteral("keyboard_icon_face")).size(), 1);
  }
  // The three letter rows hold 10, 9 and 7 keys, together 26. Counting over the whole scene also
  // catches a label on a special key that the loop above does not look at.
  EXPECT_EQ(harness_->find_all(QStringLiteral("keyboard_label_face")).size(), 26u);
  EXPECT_EQ(harness_->find_all(QStringLiteral("keyboard_icon_face")).size(), 1u);
  keyboard_global_->set_shift_active(false);
  keyboard_global_->set_symbol_mode(false);
}

// The expected rectangle is relative to the panel, so one table serves every width of the keyboard
// around it.
struct KeyPlace {
  const char* key;
  QRectF in_panel;
};

TEST_F(KeyboardTest, PanelRowsAndKeysSitWhereTheyBelongAtEveryWidth) {
  // The ends of each row are enough to fix the spacing. Letter keys are 42 px wide with 6 px
  // between them, a step of 48: ten of them from x 10 put backspace at 490, and its 80 px end at
  // 570, 10 px before the panel's edge. The second row is 9 x 48 - 6 = 426 px wide and is centred
  // at (580 - 426) / 2 = 77.
  const KeyPlace places[] = {
      {"q", {10, 8, 42, 42}},        {"p", {442, 8, 42, 42}},        {"backspace", {490, 8, 80, 42}},
      {"a", {77, 56, 42, 42}},       {"l", {461, 56, 42, 42}},       {"shift_left", {39, 104, 80, 42}},
      {"y", {125, 104, 42, 42}},     {"m", {413, 104, 42, 42}},      {"shift_right", {461, 104, 80, 42}},
      {"symbol", {74, 152, 80, 42}}, {"space", {160, 152, 260, 42}}, {"enter", {426, 152, 80, 42}},
  };
  // The panel is 580 px wide, so 900 leaves (900 - 580) / 2 = 160 on each side and 580 leaves
  // nothing. At 500 plain centring would give -40, but the panel is held at 0.
  struct Width {
    int width;
    double panel_x;
  };
  // Centred while it fits; narrower than the panel, the panel keeps its size at the left edge.
  for (const Width w : {Width{900, 160}, Width{580, 0}, Width{500, 0}, Width{0, 0}}) {
    SCOPED_TRACE(w.width);
    QQuickItem* board = item(
        harness_->create_qml(QStringLiteral("OnScreenKeyboard { x: 0; y: 0; width: %1; height: 240 }").arg(w.width)));
    ASSERT_NE(board, nullptr);
    // The size the keyboard asks for stays the same whatever width it is given, even 0.
    EXPECT_EQ(board->implicitWidth(), 580);
    EXPECT_EQ(board->implicitHeight(), 240);
    auto* panel = board->findChild<QQuickItem*>(QStringLiteral("keyboard_panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QRectF(panel->position(), panel->size()), QRectF(w.panel_x, 0, 580, 240));
    for (const KeyPlace& place : places) {
      // Searched under this board only, because the fixture's own keyboard has keys with the same
      // names.
      QQuickItem* target = find_item(board, QStringLiteral("keyboard_key_") + QLatin1StringView(place.key));
      ASSERT_NE(target, nullptr) << place.key;
      EXPECT_EQ(QRectF(target->mapToItem(panel, QPointF(0, 0)), target->size()), place.in_panel) << place.key;
    }
    // Hidden before the next board is created at the same place.
    board->setVisible(false);
  }
}

TEST_F(KeyboardTest, FacesAndCaptionsAreTheirTextsSizeCentredInTheirKeys) {
  const auto face_row_of = [&](const std::string& name) {
    return key(name)->findChild<QQuickItem*>(QStringLiteral("keyboard_face_row"));
  };
  // Backspace: the 20 px icon alone, in the middle of its 80 x 42 key.
  QQuickItem* row = face_row_of("backspace");
  ASSERT_NE(row, nullptr);
  // The row spans the whole key and only its height follows the content: (42 - 20) / 2 = 11 from
  // the top. The icon is then centred within the row, at (80 - 20) / 2 = 30.
  EXPECT_EQ(QRectF(row->position(), row->size()), QRectF(0, 11, 80, 20));
  auto* icon = key("backspace")->findChild<QQuickItem*>(QStringLiteral("keyboard_icon_face"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(QRectF(icon->mapToItem(row, QPointF(0, 0)), icon->size()), QRectF(30, 0, 20, 20));
  EXPECT_EQ(icon->property("name").toString(), QStringLiteral("back"));
  EXPECT_TRUE(icon->property("has_shape").toBool());
  EXPECT_EQ(icon->property("color").value<QColor>(), QColor(0xf1, 0xf5, 0xf9));

  // Letter labels in every mode: measured size rounded up, centred, 18 px weight 500.
  for (const bool symbol : {false, true}) {
    for (const bool shift : {false, true}) {
      keyboard_global_->set_symbol_mode(symbol);
      keyboard_global_->set_shift_active(shift);
      // q, w and a change their character with the mode while m only changes case, and their
      // labels differ in width, so the centring is tested with different measures.
      for (const std::string name : {"q", "w", "m", "a"}) {
        SCOPED_TRACE(name + (shift ? " shift" : "") + (symbol ? " symbol" : ""));
        auto* label = key(name)->findChild<QQuickItem*>(QStringLiteral("keyboard_label_face"));
        ASSERT_NE(label, nullptr);
        const double width = std::ceil(label->implicitWidth());
        const double height = std::ceil(label->implicitHeight());
        // An empty label would have no width and still count as perfectly centred, so the text
        // must be there before its place is compared.
        ASSERT_GT(width, 0);
        row = face_row_of(name);
        EXPECT_EQ(QRectF(row->position(), row->size()), QRectF(0, (42 - height) / 2, 42, height));
        // Only the size is rounded up; the position may fall on half a pixel. A label 11 px wide
        // sits at (42 - 11) / 2 = 15.5.
        EXPECT_EQ(QRectF(label->mapToItem(row, QPointF(0, 0)), label->size()),
                  QRectF((42 - width) / 2, 0, width, height));
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 18);
        EXPECT_EQ(label->property("font").value<QFont>().weight(), 500);
        EXPECT_EQ(label->property("color").value<QColor>(), QColor(0xf1, 0xf5, 0xf9));
      }
    }
  }
  keyboard_global_->set_symbol_mode(false);
  keyboard_global_->set_shift_active(false);

  // Captions of the special keys, the space bar's following the language.
  harness_->main().translation_global()->set_text("spacebar", "Space");
  struct Caption {
    const char* key;
    QString text;
    int size;
    int weight;
    QColor colour;
  };
  // The special keys differ in size, weight and colour, so each has a row of its own. The space
  // bar's text must be the one just set as its translation.
  const Caption captions[] = {
      {"shift_left", QString::fromUtf8("⇧"), 16, 500, QColor(0xf1, 0xf5, 0xf9)},
      {"shift_right", QString::fromUtf8("⇧"), 16, 500, QColor(0xf1, 0xf5, 0xf9)},
      {"symbol", QStringLiteral("123"), 14, 600, QColor(0xf1, 0xf5, 0xf9)},
      {"space", QStringLiteral("Space"), 13, 400, QColor(0x94, 0xa3, 0xb8)},
      {"enter", QString::fromUtf8("↵"), 16, 500, QColor(0xf1, 0xf5, 0xf9)},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.key);
    auto* label = key(c.key)->findChild<QQuickItem*>(QStringLiteral("keyboard_special_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), c.text);
    const double width = std::ceil(label->implicitWidth());
    const double height = std::ceil(label->implicitHeight());
    // These captions are measured from the key itself and not from a face row. On the 260 px space
    // bar a caption 40 px wide would start at (260 - 40) / 2 = 110.
    EXPECT_EQ(QRectF(label->position(), label->size()),
              QRectF((key(c.key)->width() - width) / 2, (42 - height) / 2, width, height));
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), c.size);
    EXPECT_EQ(label->property("font").value<QFont>().weight(), c.weight);
    EXPECT_EQ(label->property("color").value<QColor>(), c.colour);
  }
}

TEST_F(KeyboardTest, KeysShowTheirStateByColour) {
  // At rest: letters and the space bar lighter than the panel, the other keys in the panel's colour.
  const QRectF panel = scene_rect(item(host_->findChild<QObject*>(QStringLiteral("keyboard_panel"))));
  // The last row of keys ends 152 + 42 = 194 px down, so a point 220 px down shows the bare panel.
  EXPECT_TRUE(
      near(harness_->pixel(QPoint(static_cast<int>(panel.x()) + 20, static_cast<int>(panel.y()) + 220)), kPanel));
  for (const std::string name : {"q", "m", "space"}) {
    EXPECT_TRUE(near(key_colour(name), kLetter)) << name;
  }
  for (const std::string name : {"backspace", "shift_left", "shift_right", "symbol", "enter"}) {
    EXPECT_TRUE(near(key_colour(name), kPanel)) << name;
  }

  // Held: the pressed colour after the 80 ms fade; released elsewhere back to rest, released on the
  // key to its hover colour (the pointer is still over it).
  harness_->press(centre_of("q"));
  // Longer than the 80 ms fade, so the sample is taken from the final colour and not from one on
  // the way there. The same wait follows each change of state below.
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("q"), kPressed));
  // The point (5, 580) is left of the keyboard and below it, so the pointer is over no key and no
  // hover colour can mix in.
  harness_->move(QPoint(5, 580));
  harness_->release(QPoint(5, 580));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("q"), kLetter));
  harness_->press(centre_of("backspace"));
  harness_->release(centre_of("backspace"));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("backspace"), kHover));
  // Takes the pointer away again so that the hover on backspace has ended before shift is tested.
  harness_->move(QPoint(5, 580));

  // Shift shows on both shift keys; a held shift key is darker than an active one.
  tap("shift_left");
  QTest::qWait(150);
  // The pointer still rests on the left shift key after the tap, so this also shows that the
  // active colour wins over the hover colour. The right key has not been touched and changes only
  // through the shared state.
  EXPECT_TRUE(near(key_colour("shift_left"), kPressed));
  EXPECT_TRUE(near(key_colour("shift_right"), kPressed));
  harness_->press(centre_of("shift_right"));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("shift_right"), kShiftPressed));
  // The release completes a tap, and as shift was already on, this tap switches it off. Both keys
  // must then return to the panel's colour.
  harness_->release(centre_of("shift_right"));
  harness_->move(QPoint(5, 580));
  QTest::qWait(150);
  EXPECT_FALSE(keyboard_global_->shift_active());
  EXPECT_TRUE(near(key_colour("shift_left"), kPanel));
  EXPECT_TRUE(near(key_colour("shift_right"), kPanel));

  // Symbol mode rests darker than a pressed key; enter has no hover colour.
  tap("symbol");
  // The pointer leaves first, so that the colour seen is the one of the mode and not of a hover.
  harness_->move(QPoint(5, 580));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("symbol"), kSymbolActive));
  // Pressing an active mode key makes it lighter, the other way round from shift, where an active
  // key gets darker when held.
  harness_->press(centre_of("symbol"));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("symbol"), kPressed));
  harness_->release(centre_of("symbol"));
  // The release before this ended symbol mode, and the pointer now rests on enter. One wait
  // therefore serves two checks: the mode key is back at rest, and enter keeps the panel's colour
  // under the pointer.
  harness_->move(centre_of("enter"));
  QTest::qWait(150);
  EXPECT_TRUE(near(key_colour("symbol"), kPanel));
  EXPECT_TRUE(near(key_colour("enter"), kPanel));
}

}  // namespace
}  // namespace ui
