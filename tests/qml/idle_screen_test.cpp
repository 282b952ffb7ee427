// The idle screen with every combination of the three method flags, its clock and its PIN tile, and
// the identification progress screen: what exists, where it sits and its colours, in both languages.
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

const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kMuted(0x64, 0x74, 0x8b);
const QColor kPrimaryText(0xf1, 0xf5, 0xf9);
const QColor kSecondaryText(0x94, 0xa3, 0xb8);
const QColor kCard(0x1e, 0x29, 0x3b);
const QColor kArea(0x0f, 0x17, 0x2a);
constexpr qreal kAreaTop = 64;      // the screen area starts below the header
constexpr qreal kAreaHeight = 536;  // 600 - 64

// Adds the three method flags and rounded text sizes to the shared screen fixture. Expected
// positions are computed from the measured texts, so the tests hold with whatever font metrics the
// machine has.
class IdleScreenTest : public testing::ScreenFixture {
 protected:
  // Settles once after all three flags are set, so that groups made or dropped by the change are
  // in place before a test looks them up.
  void set_flags(bool nfc, bool fingerprint, bool pin) {
    state_->set_nfc_available(nfc);
    state_->set_fingerprint_available(fingerprint);
    state_->set_pin_available(pin);
    harness_->settle();
  }

  // Text measures are fractional while the layout gives texts whole pixels, so they are rounded
  // up: 87.3 becomes 88. Rounding down would cut off the last glyph.
  qreal natural_width(const char* name) const { return std::ceil(item(name)->implicitWidth()); }
  qreal natural_height(const char* name) const { return std::ceil(item(name)->implicitHeight()); }
};

TEST_F(IdleScreenTest, EveryCombinationOfTheThreeFlags) {
  // Each bit of the mask is one flag: mask 5 is binary 101, so NFC and PIN without fingerprint.
  // All eight run in the same scene, which also tests the changes between them, such as 3 to 4,
  // where both tiles go and the PIN group appears.
  for (int mask = 0; mask < 8; ++mask) {
    const bool nfc = (mask & 1) != 0;
    const bool fingerprint = (mask & 2) != 0;
    const bool pin = (mask & 4) != 0;
    SCOPED_TRACE("nfc " + std::to_string(nfc) + ", fingerprint " + std::to_string(fingerprint) + ", pin " +
                 std::to_string(pin));
    set_flags(nfc, fingerprint, pin);

    // Exactly the groups and tiles on offer exist; an unavailable one is not merely hidden.
    EXPECT_EQ(count("IdleMethodGroup"), (nfc || fingerprint) ? 1 : 0);
    EXPECT_EQ(count("IdleNfcTile"), nfc ? 1 : 0);
    EXPECT_EQ(count("IdleOrSeparator"), (nfc && fingerprint) ? 1 : 0);
    EXPECT_EQ(count("IdleFingerprintTile"), fingerprint ? 1 : 0);
    EXPECT_EQ(count("IdlePinGroup"), pin ? 1 : 0);

    // Logo, 32, clock, 32, method row, centred as one block in the area less its 40 px margins.
    const qreal clock_height = natural_height("clock_time_text") + 8 + natural_height("clock_date_text");
    // Stays 0 without a tile. With one, the row is as high as the taller of the 24 px icon and the
    // caption, and the caption is looked up only inside the branch because it does not exist
    // otherwise.
    qreal group_height = 0;
    if (nfc || fingerprint) {
      group_height = std::max(24.0, natural_height("idle_method_caption"));
    }
    // The 24 px gap counts only when there is something on both sides of it. With a 24 px group
    // the row is 24 + 56 + 24 = 104 high with everything on offer, 56 with the PIN alone and 0
    // with nothing.
    const qreal method_height = group_height + (pin ? 56 : 0) + ((nfc || fingerprint) && pin ? 24 : 0);
    const qreal block = 60 + clock_height + method_height;
    // 144 is the two 40 px margins plus the two 32 px gaps, which the block does not include. With
    // a clock of 150 and a method row of 104 the block is 314, so the logo starts at 64 + 40 +
    // (536 - 144 - 314) / 2 = 143.
    const qreal logo_y = kAreaTop + 40 + (kAreaHeight - 144 - block) / 2;
    // Centred across the window: (1024 - 60) / 2 = 482.
    EXPECT_EQ(scene_rect("idle_logo").topLeft(), QPointF(482, logo_y));
    EXPECT_EQ(item("idle_logo")->size(), QSizeF(60, 60));
    // 92 is the logo's 60 px and the 32 px gap below it. The clock takes the full width between
    // the margins, 1024 - 80 = 944.
    EXPECT_EQ(scene_rect("ClockDisplay").topLeft(), QPointF(40, logo_y + 92));
    EXPECT_EQ(item("ClockDisplay")->size(), QSizeF(944, clock_height));
    EXPECT_EQ(scene_rect("clock_date_text").topLeft().y(), logo_y + 92 + natural_height("clock_time_text") + 8);
    const qreal row_y = logo_y + 92 + clock_height + 32;
    EXPECT_EQ(scene_rect("idle_method_row").topLeft(), QPointF(40, row_y));
    EXPECT_EQ(item("idle_method_row")->height(), method_height);
    if (nfc || fingerprint) {
      EXPECT_EQ(scene_rect("IdleMethodGroup").topLeft(), QPointF(40, row_y));
      EXPECT_EQ(item("IdleMethodGroup")->size(), QSizeF(944, group_height));
    }
    if (pin) {
      // Below the group and its gap, or at the very top of the row when there is no group.
      const qreal pin_y = row_y + ((nfc || fingerprint) ? group_height + 24 : 0);
      // The 240 px tile is centred in the 944 px row: (944 - 240) / 2 = 352, so its left edge is
      // at x 392.
      EXPECT_EQ(scene_rect("idle_pin_tile").topLeft(), QPointF(40 + 352, pin_y));
      EXPECT_EQ(item("idle_pin_tile")->size(), QSizeF(240, 56));
      EXPECT_TRUE(near(harness_->pixel(QPoint(392 + 12, static_cast<int>(pin_y) + 28)), kBlue)) << "the tile's face";
    }

    // Pixels: the blue logo, nothing but the window's background beside the block.
    EXPECT_TRUE(shows("idle_logo", kBlue));
    // x 20 and x 1004 lie within the 40 px margins, one on each side of the block.
    EXPECT_TRUE(near(harness_->pixel({20, 300}), kArea));
    EXPECT_TRUE(near(harness_->pixel({1004, 300}), kArea));
  }
}

// Without a method the row has no height, but the 32 px gap above it remains part of the centred
// block. Half of that gap moves what can be seen up by 16, so its middle is at 64 + 268 - 16 =
// 316.
TEST_F(IdleScreenTest, WithNoMethodTheVisibleBlockSitsSixteenAboveTheMiddle) {
  set_flags(false, false, false);
  const qreal top = scene_rect("idle_logo").topLeft().y();
  const QQuickItem* date = item("clock_date_text");
  const qreal bottom = date->mapToScene({0, date->height()}).y();
  EXPECT_DOUBLE_EQ((top + bottom) / 2, kAreaTop + kAreaHeight / 2 - 16);
}

TEST_F(IdleScreenTest, TheTilesFormOneCentredBlockInEitherLanguage) {
  struct Case {
    const char* language;
    const char* nfc;
    const char* separator;
    const char* fingerprint;
    const char* pin;
  };
  // The texts differ in length between the languages, so the block has to be measured and centred
  // anew for each.
  const Case cases[] = {{"de", "NFC-Karte", "oder", "Fingerabdruck", "PIN eingeben"},
                        {"en", "NFC Card", "or", "Fingerprint", "Enter PIN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(apply_translations(harness_->main(), c.language).ok());
    // Needed in each pass, because the end of the previous one switched NFC off. For the same
    // reason the tiles are looked up again below: the earlier NFC tile no longer exists.
    set_flags(true, true, true);
    QQuickItem* nfc = item("IdleNfcTile");
    QQuickItem* separator = item("IdleOrSeparator");
    QQuickItem* fingerprint = item("IdleFingerprintTile");
    ASSERT_NE(nfc, nullptr);
    ASSERT_NE(separator, nullptr);
    ASSERT_NE(fingerprint, nullptr);
    // Both captions carry the same object name, so each is searched for within its own tile; a
    // search of the whole scene could return either.
    const QQuickItem* captions[] = {nfc->findChild<QQuickItem*>(QStringLiteral("idle_method_caption")),
                                    fingerprint->findChild<QQuickItem*>(QStringLiteral("idle_method_caption"))};
    ASSERT_NE(captions[0], nullptr);
    ASSERT_NE(captions[1], nullptr);
    EXPECT_EQ(captions[0]->property("text").toString(), QString::fromUtf8(c.nfc));
    EXPECT_EQ(captions[1]->property("text").toString(), QString::fromUtf8(c.fingerprint));
    EXPECT_EQ(item("idle_or_text")->property("text").toString(), QString::fromUtf8(c.separator));
    EXPECT_EQ(item("idle_pin_tile")->property("text").toString(), QString::fromUtf8(c.pin));

    // A tile is its 24 px icon, 8 px of space and the caption rounded up.
    const qreal nfc_width = 32 + std::ceil(captions[0]->implicitWidth());
    const qreal or_width = natural_width("idle_or_text");
    const qreal fingerprint_width = 32 + std::ceil(captions[1]->implicitWidth());
    const qreal block = nfc_width + 32 + or_width + 32 + fingerprint_width;
    // With captions of 80 and 100 px and a separator of 16, the tiles are 112 and 132 wide and the
    // block is 112 + 32 + 16 + 32 + 132 = 324. It starts at 40 + (944 - 324) / 2 = 350 and ends at
    // 674, which leaves 350 px on the right as well.
    const qreal left = 40 + (944 - block) / 2;
    const qreal group_y = scene_rect("IdleMethodGroup").topLeft().y();
    EXPECT_EQ(nfc->mapToScene({0, 0}), QPointF(left, group_y));
    EXPECT_EQ(separator->mapToScene({0, 0}), QPointF(left + nfc_width + 32, group_y));
    EXPECT_EQ(fingerprint->mapToScene({0, 0}), QPointF(left + nfc_width + 32 + or_width + 32, group_y));
    EXPECT_EQ(nfc->width(), nfc_width);
    EXPECT_EQ(fingerprint->width(), fingerprint_width);

    // Inside a tile: the 24 px icon at x 0 and the caption at x 32, both centred in the row's height.
    const qreal height = nfc->height();
    // The height is taken from the NFC tile and used for both, so the fingerprint tile's contents
    // must be centred in the same row height.
    for (QQuickItem* tile : {nfc, fingerprint}) {
      auto* icon = tile->findChild<QQuickItem*>(QStringLiteral("idle_method_icon"));
      auto* caption = tile->findChild<QQuickItem*>(QStringLiteral("idle_method_caption"));
      ASSERT_NE(icon, nullptr);
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(icon->position(), QPointF(0, (height - 24) / 2));
      EXPECT_EQ(icon->size(), QSizeF(24, 24));
      EXPECT_EQ(icon->property("color").value<QColor>(), kMuted);
      EXPECT_EQ(caption->position(), QPointF(32, (height - caption->height()) / 2));
      EXPECT_EQ(caption->property("color").value<QColor>(), kMuted);
      EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), 16);
      EXPECT_TRUE(shows(icon, kMuted)) << "the icon is drawn in grey";
      EXPECT_TRUE(shows(caption, kMuted)) << "and so is the caption";
    }
    EXPECT_EQ(nfc->findChild<QQuickItem*>(QStringLiteral("idle_method_icon"))->property("name").toString(),
              QStringLiteral("nfc"));
    EXPECT_EQ(fingerprint->findChild<QQuickItem*>(QStringLiteral("idle_method_icon"))->property("name").toString(),
              QStringLiteral("fingerprint"));
    EXPECT_TRUE(shows(item("idle_or_text"), kMuted));

    // One tile alone is centred by itself.
    set_flags(false, true, true);
    // Only the fingerprint tile is left, so the caption's name is unambiguous again and a plain
    // lookup is enough.
    const qreal alone = 32 + std::ceil(item("idle_method_caption")->implicitWidth());
    EXPECT_EQ(scene_rect("IdleFingerprintTile").topLeft().x(), 40 + (944 - alone) / 2);
  }
}

TEST_F(IdleScreenTest, TheClockShowsTheProgramsTextsInItsFonts) {
  const QQuickItem* time = item("clock_time_text");
  const QQuickItem* date = item("clock_date_text");
  // The clock shows only what the state holds: first the state's starting texts, then those set
  // below. The setters are enough to change it, so the test does not depend on the time of day.
  EXPECT_EQ(time->property("text").toString(), QStringLiteral("00:00"));
  EXPECT_EQ(date->property("text").toString(), QStringLiteral("01.01.2024"));
  state_->set_clock_time(QStringLiteral("07:45"));
  state_->set_clock_date(QStringLiteral("17.12.2026"));
  EXPECT_EQ(time->property("text").toString(), QStringLiteral("07:45"));
  EXPECT_EQ(date->property("text").toString(), QStringLiteral("17.12.2026"));

  EXPECT_EQ(time->property("font").value<QFont>().pixelSize(), 96);
  EXPECT_EQ(time->property("font").value<QFont>().weight(), 700);
  EXPECT_EQ(date->property("font").value<QFont>().pixelSize(), 28);
  EXPECT_EQ(date->property("font").value<QFont>().weight(), QFont::Normal);
  for (const QQuickItem* text : {time, date}) {
    // Each text spans the whole clock and is centred by its alignment, so a change in the width of
    // the digits does not move the item.
    EXPECT_EQ(text->width(), 944);
    EXPECT_EQ(text->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  }
  EXPECT_TRUE(shows(time, kPrimaryText));
  EXPECT_TRUE(shows(date, kSecondaryText));
  // A point just inside the clock's top left corner, away from the centred digits.
  EXPECT_TRUE(near(harness_->pixel(scene_rect("ClockDisplay").topLeft().toPoint() + QPoint(4, 4)), kArea))
      << "the clock draws no background";
}

TEST_F(IdleScreenTest, AFlagChangeMakesOrDropsOnlyItsGroup) {
  set_flags(true, false, true);
  // A QPointer turns null when its object is destroyed. That lets the test tell a destroyed item
  // from a hidden one, and comparing the pointers shows whether an item was kept or rebuilt.
  QPointer<QQuickItem> clock = item("ClockDisplay");
  QPointer<QQuickItem> pin_group = item("IdlePinGroup");
  QPointer<QQuickItem> nfc = item("IdleNfcTile");
  const qreal logo_y = scene_rect("idle_logo").topLeft().y();

  set_flags(true, true, true);
  EXPECT_EQ(item("ClockDisplay"), clock.data()) << "the clock is not rebuilt";
  EXPECT_EQ(item("IdlePinGroup"), pin_group.data()) << "a group whose condition holds keeps its instance";
  EXPECT_EQ(item("IdleNfcTile"), nfc.data());
  EXPECT_EQ(count("IdleOrSeparator"), 1);

  set_flags(true, true, false);
  // Destruction of QML items may be deferred to the event loop, so the loop gets another turn
  // before the weak pointer is checked.
  harness_->settle();
  EXPECT_TRUE(pin_group.isNull()) << "the PIN group is destroyed, not hidden";
  // Dropping the PIN group takes its 56 px and the 24 px gap from the block. The block is centred,
  // so the logo moves down by half of that, 40 px.
  EXPECT_GT(scene_rect("idle_logo").topLeft().y(), logo_y) << "and the block is centred again";

  set_flags(false, false, true);
  harness_->settle();
  EXPECT_TRUE(nfc.isNull());
  EXPECT_EQ(count("IdleMethodGroup"), 0);
}

TEST_F(IdleScreenTest, ThePinTileOpensThePinEntryAndClearsNothing) {
  state_->set_pin_input(QStringLiteral("12"));
  // Created after the PIN input is set, so that change is not among its entries.
  ChangeRecorder recorder(state_);
  const QPoint tile = scene_rect("idle_pin_tile").topLeft().toPoint() + QPoint(120, 28);

  // Pressed and released outside: nothing.
  harness_->press(tile);
  // The press is at half the tile's height, 28 of 56 px, so 100 px further down is 72 px below its
  // lower edge.
  harness_->move(tile + QPoint(0, 100));
  harness_->release(tile + QPoint(0, 100));
  EXPECT_EQ(recorder.entries(), QStringList{});

  harness_->click(tile);
  harness_->settle();
  // The list is compared as a whole, so the order counts as well: the screen changes first, then
  // the method, and nothing else changes.
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("current_screen"), QStringLiteral("auth_method")}));
  EXPECT_EQ(state_->current_screen(), 4);
  EXPECT_EQ(state_->auth_method(), 3);
  EXPECT_EQ(state_->pin_input(), QStringLiteral("12"));
  // The screens replace each other: after the tap the idle screen is gone and not just covered.
  EXPECT_EQ(count("IdleScreen"), 0);
  EXPECT_EQ(count("PinScreen"), 1);
}

TEST_F(IdleScreenTest, LeavingAndReturningBuildsTheScreenAfresh) {
  QPointer<QQuickItem> first = item("IdleScreen");
  state_->set_current_screen(Screen::action);
  harness_->settle();
  EXPECT_TRUE(first.isNull());
  // The flag changes while no idle screen exists, so the new instance cannot learn of it from a
  // change signal and has to read the current value when it is built.
  state_->set_nfc_available(true);
  state_->set_current_screen(Screen::idle);
  harness_->settle();
  ASSERT_NE(item("IdleScreen"), nullptr);
  EXPECT_EQ(count("IdleNfcTile"), 1) << "built from the current flags";
}

// Takes over the idle fixture's helpers and starts from the progress screen instead.
class AuthScreenTest : public IdleScreenTest {
 protected:
  void SetUp() override {
    // Must come first, since it sets up what the next two lines work with.
    IdleScreenTest::SetUp();
    show(1);
    ASSERT_NE(item("AuthScreen"), nullptr);
  }
};

TEST_F(AuthScreenTest, IconAndTextFollowTheMethodInBothLanguages) {
  struct Case {
    int method;
    const char* icon;
    const char* german;
    const char* english;
  };
  // Methods 2 and 1 have an icon and a text of their own; 0 and 3 fall back to the fingerprint
  // icon and the general text. The last row repeats the first, so the way back from the fallback
  // is tested too.
  const Case cases[] = {{2, "nfc", "NFC-Karte wird gelesen...", "Reading NFC card..."},
                        {1, "fingerprint", "Fingerabdruck wird erkannt...", "Detecting fingerprint..."},
                        {0, "fingerprint", "Authentifizierung...", "Authenticating..."},
                        {3, "fingerprint", "Authentifizierung...", "Authenticating..."},
                        {2, "nfc", "NFC-Karte wird gelesen...", "Reading NFC card..."}};
  // Taken once, before the loops. Reading the new values through these same pointers shows that
  // the bindings update the existing items in both languages.
  const QQuickItem* icon = item("auth_icon");
  const QQuickItem* text = item("auth_status_text");
  for (const char* language : {"de", "en"}) {
    ASSERT_TRUE(apply_translations(harness_->main(), language).ok());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(c.method));
      state_->set_auth_method(c.method);  // while the screen is shown
      EXPECT_EQ(item("auth_icon"), icon) << "nothing is rebuilt";
      EXPECT_EQ(icon->property("name").toString(), QString::fromLatin1(c.icon));
      // The language is wrapped in a std::string because comparing two char pointers with == would
      // compare addresses, not letters.
      EXPECT_EQ(text->property("text").toString(),
                QString::fromUtf8(std::string(language) == "de" ? c.german : c.english));
      EXPECT_TRUE(shows(icon, kBlue));
    }
  }
}

TEST_F(AuthScreenTest, BadgeAndLineAreCentredAsOneBlock) {
  const QQuickItem* text = item("auth_status_text");
  const qreal h = std::ceil(text->implicitHeight());
  // 104 is the 80 px badge and the 24 px gap above the text. With a text 30 px high the block is
  // 134, so it starts at 64 + (536 - 134) / 2 = 265 and ends at 399, which leaves 201 px both
  // above and below.
  const qreal top = kAreaTop + (kAreaHeight - 104 - h) / 2;
  EXPECT_EQ(scene_rect("auth_badge").topLeft(), QPointF(472, top));
  EXPECT_EQ(item("auth_badge")->size(), QSizeF(80, 80));
  // The 36 px icon is centred in the 80 px badge: (80 - 36) / 2 = 22, so 472 + 22 = 494.
  EXPECT_EQ(scene_rect("auth_icon").topLeft(), QPointF(494, top + 22));
  EXPECT_EQ(item("auth_icon")->size(), QSizeF(36, 36));
  EXPECT_EQ(scene_rect("auth_status_text").topLeft(), QPointF(0, top + 104));
  EXPECT_EQ(text->size(), QSizeF(1024, h));
  EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 22);
  EXPECT_EQ(text->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);

  // Half the badge's height. In this row its left edge is at x 472, so 470 is outside, 473 within
  // the 4 px ring and 480 on the face.
  const int y = static_cast<int>(top) + 40;
  EXPECT_TRUE(near(harness_->pixel({473, y}), kBlue)) << "the 4 px ring";
  EXPECT_TRUE(near(harness_->pixel({480, y}), kCard)) << "the badge's face";
  EXPECT_TRUE(near(harness_->pixel({470, y}), kArea)) << "outside the badge";
  EXPECT_TRUE(shows(text, kPrimaryText));

  // Touching the screen changes nothing.
  ChangeRecorder recorder(state_);
  // One tap in the middle of the badge and one on the empty area; neither may change the state.
  harness_->click({512, y});
  harness_->click({100, 500});
  EXPECT_EQ(recorder.entries(), QStringList{});
}

}  // namespace
}  // namespace ui
