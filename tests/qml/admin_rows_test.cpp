// The pieces the admin tabs are built from: the label/value row, the switch row, the language
// buttons and the pill button, each made standalone.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <memory>

#include "support/ui/harness.h"
#include "ui/app_state.h"

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace ui {
namespace {

using testing::Harness;
using testing::near;

const QColor kArea(0x0f, 0x17, 0x2a);

// Gives each test its own harness and an otherwise empty window. A test builds one component from
// a line of QML with `create_qml`, finds its inner parts by object name, then acts with the mouse
// or by setting properties and reads geometry, properties or pixels.
class AdminRowsTest : public ::testing::Test {
 protected:
  // A fatal failure in `SetUp` keeps the test body from running, so the tests can use `harness_`
  // unchecked. Choosing `Screen::none` means the component under test does not share the window
  // with one of the application's screens.
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    harness_->main().app_state_global()->set_current_screen(Screen::none);
  }

  // Gives null when the source yields no object or one that is not a visual item, so callers
  // assert the result before using it.
  QQuickItem* make(const QString& source) { return qobject_cast<QQuickItem*>(harness_->create_qml(source)); }

  // Searches the whole tree below `parent` and gives null when the name is not there. The icon
  // test counts on that null.
  static QQuickItem* child(QObject* parent, const char* name) {
    return parent->findChild<QQuickItem*>(QString::fromLatin1(name));
  }

  std::unique_ptr<Harness> harness_;
};

// The value has two possible places. If caption and value fit together, the value ends at the
// row's right edge; if not, it starts where the caption ends and overflows, so the two texts never
// overlap.
TEST_F(AdminRowsTest, InfoRowPutsTheValueAtTheRightEdgeOrRightAfterACaptionTooWide) {
  struct Case {
    const char* label;
    const char* value;
    int width;
  };
  // The two cases with an empty text give that side a width of 0: an empty value then sits at x
  // 696, and an empty caption still leaves the value ending at 696. The width of 120 forces the
  // overflow.
  const Case cases[] = {
      {"Terminal-ID", "T-01", 696},
      {"Terminal-ID", "", 696},
      {"", "T-01", 696},
      {"Zwischengespeicherte Benutzer", "a value much too long for this row", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The number goes in first because a single `arg` fills the lowest marker, here %1. The call
    // with two texts then fills %2 and %3 in one pass, so a percent sign in a label or value is
    // not taken for a marker.
    QQuickItem* row = make(QStringLiteral("AdminInfoRow { x: 10; y: 100; width: %1; label: \"%2\"; value: \"%3\" }")
                               .arg(c.width)
                               .arg(QString::fromUtf8(c.label), QString::fromUtf8(c.value)));
    ASSERT_NE(row, nullptr);
    QQuickItem* caption = child(row, "info_row_label");
    QQuickItem* value = child(row, "info_row_value");
    EXPECT_EQ(row->height(), 40);
    EXPECT_EQ(caption->x(), 0);
    EXPECT_EQ(caption->height(), 40);
    EXPECT_EQ(value->height(), 40);
    EXPECT_EQ(caption->width(), std::ceil(caption->implicitWidth()));
    EXPECT_EQ(value->width(), std::ceil(value->implicitWidth()));
    // With a caption of 200 and a value of 260, for instance, a row of 120 would put the value at
    // 200 and let it end at 460.
    if (caption->width() + value->width() <= c.width) {
      EXPECT_EQ(value->x() + value->width(), c.width);
    } else {
      EXPECT_EQ(value->x(), caption->width()) << "the value follows the caption and runs past the edge";
      EXPECT_GT(value->x() + value->width(), c.width);
    }
  }
}

TEST_F(AdminRowsTest, InfoRowValueStaysAtTheRightEdgeWhenItChanges) {
  QQuickItem* row = make(QStringLiteral("AdminInfoRow { width: 600; label: \"LAN IP\"; value: \"N/A\" }"));
  ASSERT_NE(row, nullptr);
  QQuickItem* value = child(row, "info_row_value");
  // Taken before the change so that the next check proves the text really grew. Only then does the
  // unchanged right edge say something about the layout.
  const qreal short_width = value->width();
  row->setProperty("value", QStringLiteral("192.168.178.20 10.0.0.5"));
  EXPECT_GT(value->width(), short_width);
  // Read straight after the property is set, without letting events run: the value's position has
  // to follow its width through bindings.
  EXPECT_EQ(value->x() + value->width(), 600);
  EXPECT_EQ(value->property("color").value<QColor>(), QColor(0xf1, 0xf5, 0xf9));
  EXPECT_EQ(child(row, "info_row_label")->property("color").value<QColor>(), QColor(0x94, 0xa3, 0xb8));
}

// The row is a display with a request signal. A click asks for the opposite of `checked`, and the
// knob moves when the owner sets that property. The QML handler builds a new array with `concat`
// because assigning it is what updates the `requests` property.
TEST_F(AdminRowsTest, ToggleRowAsksForTheOppositeStateAndMovesOnlyWithItsBinding) {
  QObject* row = harness_->create_qml(
      QStringLiteral("AdminToggleRow { x: 100; y: 100; width: 400; label: \"PIN-Eingabe aktiviert\"\n"
                     "  property var requests: []\n"
                     "  onToggled: (state) => requests = requests.concat([state]) }"));
  ASSERT_NE(row, nullptr);
  QQuickItem* knob = child(row, "toggle_knob");
  QQuickItem* caption = child(row, "toggle_label");
  // With the switch off the knob stands 4 into the track; switched on it stands at 28.
  EXPECT_EQ(knob->x(), 4);
  EXPECT_TRUE(near(harness_->pixel({145, 114}), QColor(0x33, 0x41, 0x55)));
  EXPECT_EQ(caption->mapToScene({0, 0}).x(), 168);
  EXPECT_EQ(caption->mapToScene({0, 0}).y(), 100 + (48 - caption->height()) / 2);

  harness_->click({126, 114});  // on the knob: it takes no input, the track does
  harness_->click({130, 108});
  // Both clicks ask for true because `checked` is still false. A row that flipped itself would
  // have asked for true and then false.
  EXPECT_EQ(row->property("requests").toList(), (QVariantList{true, true}));
  EXPECT_FALSE(row->property("checked").toBool()) << "the row never flips itself";
  EXPECT_EQ(knob->x(), 4);

  harness_->click(caption->mapToScene({5, 5}).toPoint());
  EXPECT_EQ(row->property("requests").toList().size(), 2) << "the caption is not a touch area";

  row->setProperty("checked", true);
  // The knob slides, so its end position can be read only after the animation has run.
  QTest::qWait(250);
  EXPECT_EQ(knob->x(), 28);
  // The two samples swap roles against the first part: the left of the track is now uncovered and
  // green, and the white knob covers the point further right.
  EXPECT_TRUE(near(harness_->pixel({106, 114}), QColor(0x22, 0xc5, 0x5e)));
  EXPECT_TRUE(near(harness_->pixel({140, 114}), Qt::white));
  harness_->click({110, 114});
  EXPECT_EQ(row->property("requests").toList().last(), QVariant(false));
}

// Position and colour are read without any wait. A switch that was created off and then slid to
// its bound value would still be on the way here.
TEST_F(AdminRowsTest, ToggleRowShowsItsStartingStateWithoutSliding) {
  QObject* row = harness_->create_qml(QStringLiteral("AdminToggleRow { width: 300; checked: true }"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(child(row, "toggle_knob")->x(), 28);
  EXPECT_EQ(child(row, "toggle_track")->property("color").value<QColor>(), QColor(0x22, 0xc5, 0x5e));
}

// Matching is exact, so "DE" highlights nothing, and neither does an unknown or empty code. The
// pixel at x 105 lies in the first button (100 to 200) and the one at x 213 in the second (208 to
// 308).
TEST_F(AdminRowsTest, LanguageButtonsHighlightTheCodeInEffectOnly) {
  QObject* selector = harness_->create_qml(
      QStringLiteral("AdminLanguageSelector { x: 100; y: 100; width: 300; current_language: \"de\"\n"
                     "  property var taps: []\n"
                     "  onLanguage_selected: (code) => taps = taps.concat([code]) }"));
  ASSERT_NE(selector, nullptr);
  const QColor blue(0x3b, 0x82, 0xf6), idle(0x1e, 0x29, 0x3b);
  struct Case {
    const char* language;
    QColor de;
    QColor en;
  };
  const Case cases[] = {
      {"de", blue, idle}, {"en", idle, blue}, {"fr", idle, idle}, {"", idle, idle}, {"DE", idle, idle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    selector->setProperty("current_language", QString::fromLatin1(c.language));
    // Gives the colour change time to finish, since the buttons are judged by pixels.
    QTest::qWait(150);
    EXPECT_TRUE(near(harness_->pixel({105, 104}), c.de));
    EXPECT_TRUE(near(harness_->pixel({213, 104}), c.en));
  }
  EXPECT_EQ(child(selector, "language_en")->mapToScene({0, 0}), QPointF(208, 100));
  EXPECT_EQ(child(selector, "language_en")->size(), QSizeF(100, 40));

  // The loop ended with "DE", which highlights neither button, so a valid language is restored.
  // The first tap then falls on the selected button and the second on the other one.
  selector->setProperty("current_language", QStringLiteral("de"));
  harness_->click({150, 120});
  harness_->click({260, 120});
  EXPECT_EQ(selector->property("taps").toList(), (QVariantList{QStringLiteral("de"), QStringLiteral("en")}))
      << "the selected language is reported again, and the selector changes nothing itself";
  EXPECT_EQ(selector->property("current_language").toString(), QStringLiteral("de"));
}

TEST_F(AdminRowsTest, PillButtonDarkensWhilePressedAndHoveredAndClicksOnlyOnRelease) {
  QObject* button = harness_->create_qml(QStringLiteral(
      "PillButton { x: 100; y: 100; width: 200; height: 48; base_color: \"#eab308\"; icon_name: \"check\"\n"
      "  text: \"Neustart\"; property int clicks: 0; onClicked: clicks++ }"));
  ASSERT_NE(button, nullptr);
  // `body` is where the pointer goes. `edge` is 10 pixels from the left end of the pill, clear of
  // the centred icon and text, so it shows the plain fill.
  const QPoint body(200, 100 + 24), edge(110, 100 + 24);
  QQuickItem* pill = child(button, "pill_button_body");
  // A body of 56 centred on a slot of 48 reaches 4 pixels beyond it at the top and at the bottom,
  // which is why it starts at 96 and not at 100. The sample at y 98 lies in that overhang.
  EXPECT_EQ(pill->mapToScene({0, 0}), QPointF(100, 96)) << "56 high, centred on the 48-pixel slot";
  EXPECT_TRUE(near(harness_->pixel({200, 98}), QColor(0xea, 0xb3, 0x08)));

  harness_->press(body);
  QTest::qWait(250);
  EXPECT_TRUE(near(harness_->pixel(edge), QColor(0xc3, 0x95, 0x07)));
  // The pointer leaves while the button is held. This cancels the click and also removes the
  // hover, so the colour must return to the plain base.
  harness_->move({600, 400});
  harness_->release({600, 400});
  QTest::qWait(250);
  EXPECT_EQ(button->property("clicks").toInt(), 0) << "released outside: no click";
  EXPECT_TRUE(near(harness_->pixel(edge), QColor(0xea, 0xb3, 0x08)));

  harness_->move(body);
  QTest::qWait(250);
  EXPECT_TRUE(near(harness_->pixel(edge), QColor(0xd5, 0xa3, 0x07)));
  harness_->click(body);
  harness_->click(body);
  EXPECT_EQ(button->property("clicks").toInt(), 2);
}

// Icon and label form one centred group while they fit between the paddings of 16. Once the text
// is too long, the label is cut to the room left, and without an icon it takes over the icon's
// room too.
TEST_F(AdminRowsTest, PillButtonCentresIconAndLabelAndCutsALongLabel) {
  QObject* button =
      harness_->create_qml(QStringLiteral("PillButton { x: 0; y: 0; width: 200; height: 56; base_color: \"#22c55e\"; "
                                          "icon_name: \"save\"; text: \"Save\" }"));
  ASSERT_NE(button, nullptr);
  QQuickItem* icon = child(button, "pill_button_icon");
  QQuickItem* label = child(button, "pill_button_label");
  ASSERT_NE(icon, nullptr);
  const qreal group = 22 + 10 + label->width();
  EXPECT_EQ(label->width(), std::ceil(label->implicitWidth()));
  // With a label 40 wide the group is 72, so the icon starts at 16 + (168 - 72) / 2 = 64. The 168
  // is the width of 200 less both paddings.
  EXPECT_NEAR(icon->mapToScene({0, 0}).x(), 16 + (168 - group) / 2, 0.5);
  // The 22 pixel icon is centred in the height of 56, hence (56 - 22) / 2 = 17.
  EXPECT_EQ(icon->mapToScene({0, 0}).y(), 17);
  EXPECT_EQ(label->mapToScene({0, 0}).x(), icon->mapToScene({0, 0}).x() + 32);

  button->setProperty("text", QStringLiteral("A label far longer than the room left beside the icon"));
  // 200 less two paddings of 16, the icon of 22 and the gap of 10 leaves 136 for the text.
  EXPECT_EQ(label->width(), 200 - 16 - 16 - 22 - 10);
  EXPECT_EQ(icon->mapToScene({0, 0}).x(), 16);
  EXPECT_EQ(label->property("truncated").toBool(), true);

  button->setProperty("icon_name", QString());
  // Removing the icon also removes its item from the tree, so events have to run before the lookup
  // can come back empty.
  harness_->settle();
  EXPECT_EQ(child(button, "pill_button_icon"), nullptr);
  EXPECT_EQ(label->mapToScene({0, 0}).x(), 16);
  EXPECT_EQ(label->width(), 168);
}

}  // namespace
}  // namespace ui
