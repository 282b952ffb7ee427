// The action screen: the tiles and the status card follow `work_state` by exact comparison, a tile
// press hands its code to the program, the bottom row centres cancel and the shortcuts, and a button
// whose handler switches the screen runs to its end.
#include <QQuickItem>
#include <QTest>

#include <array>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "ui/colors.h"

namespace ui {
namespace {

// Drives the action screen through a live harness and checks what the user would see and what the
// program would be told. A test normally sets inputs on `state_`, calls `enter` to build the
// screen anew, acts with the mouse through `harness_`, and then reads back item properties,
// geometry, sampled pixels or the codes collected in `requested_`. Positions are scene coordinates
// in a 1024 x 600 window whose top 64 pixels lie above the screen area. Animated colours must be
// left to finish before a pixel is compared, and the pointer must be clear of an item whose plain
// colour is expected.
const QColor kSlate(0x1e, 0x29, 0x3b);
const QColor kBorder(0x33, 0x41, 0x55);
const QColor kGrey(0x64, 0x74, 0x8b);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kYellow(0xea, 0xb3, 0x08);
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kMuted(0x94, 0xa3, 0xb8);

// The index ties this array to `kAccents`, `kCodes` and the `active` flags in the first test, so a
// new or moved tile means changing them all together. The order is also left to right on screen,
// which the geometry test relies on.
constexpr std::array<const char*, 4> kTiles = {"clock_in_tile", "break_start_tile", "break_end_tile", "clock_out_tile"};
const std::array<QColor, 4> kAccents = {kGreen, kYellow, kBlue, kRed};
// The codes do not rise with the position: the break tiles in the middle hand on 3 and 4, while
// the last tile, clock out, hands on 2.
constexpr std::array<int, 4> kCodes = {1, 3, 4, 2};

// Reads the colour the item holds, alpha included, instead of sampling the window. Text is drawn
// with blended edges, so an exact comparison of a caption's colour needs the property and not a
// pixel.
QRgb rgb(const QQuickItem* item) {
  return item->property("color").value<QColor>().rgba();
}

// Adds three things to the shared screen fixture: a known user on the status card, a way to enter
// the screen afresh, and a log of the clock requests the tiles make.
class ActionScreenTest : public testing::ScreenFixture {
 protected:
  // The base set-up has to run first because the lines after it use `state_`. The callback stores
  // the code it is given together with the value of `clock_action` at that very moment, so a test
  // can later tell whether the state was written before the call or after it.
  void SetUp() override {
    ScreenFixture::SetUp();
    state_->set_user_name(QStringLiteral("Erika Muster"));
    state_->set_work_time(QStringLiteral("Heute: 3:15 h"));
    state_->on_request_clock_action([this](int code) { requested_.push_back({code, state_->clock_action()}); });
  }

  // Shows a fresh action screen with `work_state`.
  void enter(const QString& work_state) {
    // The point (1000, 40) lies above the screen area, which starts at y 64, so it stays clear of
    // the tiles wherever the column is centred.
    harness_->move(QPoint(1000, 40));  // no pointer over a tile: a hovered face is darker
    // Going to screen 0 first takes down an action screen left from an earlier round. The new
    // `work_state` is then in place before screen 2 is built, so the tiles start in their final
    // colours and do not fade from the previous case.
    show(0);
    state_->set_work_state(work_state);
    show(2);
    ASSERT_NE(item("ActionScreen"), nullptr);
  }

  // A point of the tile's face that neither the icon nor the label covers.
  QPointF face_point(const char* tile) const {
    // There is no null check here, so the tile must exist when this is called. The point is 12
    // pixels in from the left, past the 2 pixel border, and halfway down the 120 pixel height.
    const QQuickItem* found = item(tile);
    return found->mapToScene({12, 60});
  }

  // One call of the clock action callback: the code passed in, and what `clock_action` held while
  // the callback ran.
  struct Request {
    int argument;
    int clock_action_then;
  };
  // Grows in the order of the presses. The tile test empties it before the clicks of each case.
  std::vector<Request> requested_;
};

// Runs two passes for each state: first the look of all four tiles, then a click on all four.
// Clicking the inactive ones as well lets one comparison of the code lists prove both which tiles
// answer and which stay silent.
TEST_F(ActionScreenTest, TilesFollowTheExactWorkState) {
  struct Case {
    const char* work_state;
    std::array<bool, 4> active;  // clock in, break start, break end, clock out
  };
  // "Running" and "running " differ from a known state by one capital and one trailing space. They
  // must leave all tiles inactive, which rules out comparison that ignores case or trims the text.
  const Case cases[] = {
      {"stopped", {true, false, false, false}},  {"running", {false, true, false, true}},
      {"paused", {false, false, true, true}},    {"", {false, false, false, false}},
      {"Running", {false, false, false, false}}, {"running ", {false, false, false, false}},
      {"holiday", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work_state);
    enter(QString::fromLatin1(c.work_state));
    for (std::size_t i = 0; i < kTiles.size(); ++i) {
      SCOPED_TRACE(kTiles[i]);
      QQuickItem* tile = item(kTiles[i]);
      ASSERT_NE(tile, nullptr);
      EXPECT_EQ(tile->property("active").toBool(), c.active[i]);
      const QPointF face = face_point(kTiles[i]);
      // Half a pixel in from the left edge falls inside the border, while `face` lies beyond it.
      // An active tile shows its accent at both points; an inactive one shows two different
      // colours.
      const QPointF edge = tile->mapToScene({0.5, 60});
      // A strip 30 pixels high across the whole tile width, so the check does not depend on how
      // wide the caption happens to be.
      const QRectF label(tile->mapToScene({0, 84}), QSizeF(180, 30));
      if (c.active[i]) {
        EXPECT_TRUE(testing::near(pixel(face.x(), face.y()), kAccents[i]));
        EXPECT_TRUE(testing::near(pixel(edge.x(), edge.y()), kAccents[i])) << "no border while active";
        EXPECT_TRUE(area_has(label, kWhite, 2));
      } else {
        EXPECT_TRUE(testing::near(pixel(face.x(), face.y()), kSlate));
        EXPECT_TRUE(testing::near(pixel(edge.x(), edge.y()), kBorder)) << "2 px border while inactive";
        EXPECT_TRUE(area_has(label, kGrey, 2));
        EXPECT_FALSE(area_has(label, kWhite, 40));
      }
    }

    requested_.clear();
    // Zero is none of the four tile codes. Without the reset, a code left by an earlier case could
    // pass for one written by this press.
    state_->set_clock_action(0);
    std::vector<int> expected;
    for (std::size_t i = 0; i < kTiles.size(); ++i) {
      const QPointF at = item(kTiles[i])->mapToScene({90, 20});
      harness_->click(at.toPoint());
      harness_->settle();
      if (c.active[i]) {
        // Codes are collected in click order, left to right. For "running" the list is 3, 2 and
        // for "paused" it is 4, 2.
        expected.push_back(kCodes[i]);
      }
    }
    std::vector<int> arguments;
    for (const Request& r : requested_) {
      arguments.push_back(r.argument);
      EXPECT_EQ(r.clock_action_then, r.argument) << "clock_action is written before the callback";
    }
    EXPECT_EQ(arguments, expected) << "only active tiles hand their code on";
    ASSERT_NE(item("ActionScreen"), nullptr) << "a press changes no screen";
  }
}

// The same six states are run under both languages with the same German texts expected, so moving
// these captions into the translations would fail the "en" round. A state that is not exactly
// "running" or "paused" falls back to the grey dot and "Nicht eingestempelt".
TEST_F(ActionScreenTest, StatusCardFollowsTheWorkStateInGermanWhateverTheLanguage) {
  struct Case {
    const char* work_state;
    QColor dot;
    const char* text;
  };
  const Case cases[] = {
      {"running", kGreen, "Arbeitet"},           {"paused", kYellow, "Pause"},
      {"stopped", kGrey, "Nicht eingestempelt"}, {"", kGrey, "Nicht eingestempelt"},
      {"Paused", kGrey, "Nicht eingestempelt"},  {"running ", kGrey, "Nicht eingestempelt"},
  };
  for (const char* code : {"de", "en"}) {
    language(code);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(code) + " '" + c.work_state + "'");
      enter(QString::fromLatin1(c.work_state));
      EXPECT_EQ(item("work_status_state")->property("text").toString(), QString::fromLatin1(c.text));
      const QRectF dot = scene_rect("work_status_dot");
      EXPECT_EQ(dot.size(), QSizeF(10, 10));
      EXPECT_TRUE(testing::near(pixel(dot.center().x(), dot.center().y()), c.dot));
    }
  }
  // The loop ends with "en" in effect and the state "running ", so this also shows that name and
  // time pass through unchanged by either.
  EXPECT_EQ(item("work_status_name")->property("text").toString(), QStringLiteral("Erika Muster"));
  EXPECT_EQ(item("work_status_time")->property("text").toString(), QStringLiteral("Heute: 3:15 h"));

  // A change while shown updates the card without rebuilding the screen.
  enter(QStringLiteral("running"));
  // Keeping the pointer lets the later comparison tell an updated screen from one that was taken
  // down and built again.
  QQuickItem* screen = item("ActionScreen");
  state_->set_work_state(QStringLiteral("paused"));
  harness_->settle();
  EXPECT_EQ(item("ActionScreen"), screen);
  EXPECT_EQ(item("work_status_state")->property("text").toString(), QStringLiteral("Pause"));
  // The dot is sampled straight after `settle`, with no wait for fades. Unlike the tiles, it must
  // take its new colour at once.
  const QRectF dot = scene_rect("work_status_dot");
  EXPECT_TRUE(testing::near(pixel(dot.center().x(), dot.center().y()), kYellow));
}

// Derives the expected places from the measured text heights instead of fixed numbers, since those
// heights depend on the font. Both languages are run because the title changes its text with them.
TEST_F(ActionScreenTest, ColumnAndCardGeometry) {
  for (const char* code : {"de", "en"}) {
    SCOPED_TRACE(code);
    language(code);
    enter(QStringLiteral("running"));
    const QRectF card = scene_rect("work_status_badge");
    const QRectF title = scene_rect("action_title");
    const QRectF tiles = scene_rect("action_tile_row");
    const QRectF bottom = scene_rect("action_bottom_row");
    // The tile row (120) and the bottom row (48) have fixed heights; the card and the title follow
    // their text.
    const double rows = card.height() + title.height() + 120 + 48;
    // The column is centred in the screen area less 32 pixels of padding at top and bottom, with
    // three gaps of 32 making the 96. With a card of 128 and a title of 40, the rows make 336, and
    // the first starts at 96 + (472 - 432) / 2 = 116.
    const double first = 64 + 32 + (536 - 64 - (rows + 96)) / 2;
    EXPECT_DOUBLE_EQ(card.y(), first);
    EXPECT_DOUBLE_EQ(title.y(), card.bottom() + 32);
    EXPECT_DOUBLE_EQ(tiles.y(), title.bottom() + 32);
    EXPECT_DOUBLE_EQ(bottom.y(), tiles.bottom() + 32);
    for (const QRectF& row : {card, title, tiles, bottom}) {
      EXPECT_EQ(row.x(), 32);
      EXPECT_EQ(row.width(), 960);
    }
    EXPECT_EQ(bottom.height(), 48);
    EXPECT_EQ(title.height(), std::ceil(item("action_title")->implicitHeight()));
    // The comparison goes through `std::string` so that the text is compared and not the two
    // pointers.
    EXPECT_EQ(item("action_title")->property("text").toString(),
              QString::fromUtf8(code == std::string("de") ? "Aktion wählen" : "Select Action"));

    // Card: 24 px padding, avatar disc left, the three lines as one centred block.
    const QRectF avatar = scene_rect("work_status_avatar");
    // The disc is centred between the paddings. A card of 128 leaves no spare height and puts it
    // 24 below the card's top; a card of 140 moves it down by another 6.
    EXPECT_EQ(avatar.topLeft(), QPointF(56, card.y() + 24 + (card.height() - 48 - 80) / 2));
    EXPECT_EQ(avatar.size(), QSizeF(80, 80));
    const QRectF name = scene_rect("work_status_name");
    // The 124 is made of 24 padding, the 80 pixel disc and a gap of 20. The width of 812 is what
    // remains of 960 after that and the 24 of padding on the right.
    EXPECT_EQ(name.x(), 32 + 124);
    EXPECT_EQ(name.width(), 812);
    // The last line is at least 10 high because the dot stands in it. With short lines the 80
    // pixel disc sets the card's height instead, giving 80 + 48 = 128.
    const double lines = name.height() + 6 + scene_rect("work_status_time").height() + 6 +
                         std::max(10.0, scene_rect("work_status_state").height());
    EXPECT_DOUBLE_EQ(card.height(), std::max(80.0, lines) + 48);
    // The state text starts 20 to the right of the name, which leaves room for the 10 pixel dot
    // and a gap of 10.
    EXPECT_EQ(scene_rect("work_status_state").x(), 32 + 124 + 20);
    EXPECT_TRUE(testing::near(pixel(card.x() + 10, card.center().y()), kSlate));
    EXPECT_TRUE(testing::near(pixel(card.x() + 0.5, card.center().y()), kBorder, 12)) << "1 px border";
    EXPECT_TRUE(testing::near(pixel(avatar.x() + 6, avatar.center().y()), QColor(0x1e, 0x3a, 0x5f)));
    EXPECT_TRUE(area_has(scene_rect("work_status_avatar_icon"), kBlue));

    // Tiles: 180 x 120 at 116, 320, 524, 728, labels centred at their natural width.
    const double xs[] = {116, 320, 524, 728};
    for (std::size_t i = 0; i < kTiles.size(); ++i) {
      const QRectF tile = scene_rect(kTiles[i]);
      EXPECT_EQ(tile.topLeft(), QPointF(xs[i], tiles.y())) << kTiles[i];
      EXPECT_EQ(tile.size(), QSizeF(180, 120)) << kTiles[i];
    }
    const QQuickItem* label = item("clock_out_tile")->findChild<QQuickItem*>(QStringLiteral("action_tile_label"));
    ASSERT_NE(label, nullptr);
    const double text_height = std::ceil(label->implicitHeight());
    EXPECT_EQ(label->width(), std::ceil(label->implicitWidth()));
    EXPECT_DOUBLE_EQ(label->x(), (180 - label->width()) / 2);
    // Icon (36), gap (12) and text are centred as one block, and the label begins 48 below the top
    // of that block. A text height of 20 gives (120 - 68) / 2 + 48 = 74.
    EXPECT_DOUBLE_EQ(label->y(), (120 - (36 + 12 + text_height)) / 2 + 48);
  }
}

// The screen is entered once and the language changed afterwards, so the second set of labels
// shows that the captions follow the language on a screen already built.
TEST_F(ActionScreenTest, TileLabelsFollowTheLanguage) {
  enter(QStringLiteral("running"));
  auto labels = [this] {
    std::vector<std::string> texts;
    for (const char* tile : kTiles) {
      texts.push_back(item(tile)->property("label").toString().toStdString());
    }
    return texts;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Kommen", "Pause", "Weiter", "Gehen"}));
  language("en");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Clock In", "Break", "Continue", "Clock Out"}));
  const QRectF cancel = scene_rect("action_cancel_button");
  EXPECT_EQ(item("action_cancel_button")
                ->findChild<QQuickItem*>(QStringLiteral("touch_button_label"))
                ->property("text")
                .toString(),
            QStringLiteral("Cancel"));
  // With a caption 100 wide, for instance, the button starts at 32 + 860 / 2 = 462. A wider
  // caption moves the start left by half the difference.
  EXPECT_DOUBLE_EQ(cancel.x(), 32 + (960 - cancel.width()) / 2) << "the row re-centres for the new caption";
}

// The press lands on the upper part of the tile while the colour is sampled at `face_point`, away
// from icon and label. `finish_fades` has to come before each check of a final colour.
TEST_F(ActionScreenTest, PressAndWorkStateChangesFade) {
  enter(QStringLiteral("running"));
  const QPointF face = face_point("break_start_tile");
  const QPoint inside = item("break_start_tile")->mapToScene({90, 20}).toPoint();
  harness_->press(inside);
  finish_fades();
  EXPECT_TRUE(testing::near(pixel(face.x(), face.y()), darken(kYellow, 0.3)));
  harness_->release(inside);
  finish_fades();
  EXPECT_TRUE(testing::near(pixel(face.x(), face.y()), darken(kYellow, 0.15))) << "a mouse still hovers";

  // An inactive tile does not react to a press.
  const QPointF idle_face = face_point("clock_in_tile");
  const QPoint idle_inside = item("clock_in_tile")->mapToScene({90, 20}).toPoint();
  harness_->press(idle_inside);
  finish_fades();
  EXPECT_TRUE(testing::near(pixel(idle_face.x(), idle_face.y()), kSlate));
  harness_->release(idle_inside);
  // The pointer has to leave the clock in tile before that tile becomes active. Left there, it
  // would count as hovering and the tile would settle on a darkened green instead of `kGreen`.
  harness_->move(QPoint(512, 80));

  // A change of work_state while shown moves the colours over 150 ms.
  state_->set_work_state(QStringLiteral("stopped"));
  harness_->settle();
  EXPECT_FALSE(testing::near(pixel(idle_face.x(), idle_face.y()), kGreen)) << "not at once";
  finish_fades();
  EXPECT_TRUE(testing::near(pixel(idle_face.x(), idle_face.y()), kGreen));
  // The same change of state switches the break tile off, so one fade is checked in both
  // directions.
  EXPECT_TRUE(testing::near(pixel(face.x(), face.y()), kSlate));
}

// Rebuilds the expected row from the widths of the buttons that exist, for each combination of the
// two flags. Cancel comes first, then NFC, then the fingerprint button.
TEST_F(ActionScreenTest, BottomRowCentresCancelAndTheShortcutsThatExist) {
  struct Case {
    bool nfc;
    bool fingerprint;
    std::vector<std::string> captions;
  };
  const Case cases[] = {
      {false, false, {"Abbrechen"}},
      {true, false, {"Abbrechen", "NFC-Karte registrieren"}},
      {false, true, {"Abbrechen", "Fingerabdruck registrieren"}},
      {true, true, {"Abbrechen", "NFC-Karte registrieren", "Fingerabdruck registrieren"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captions.size());
    state_->set_nfc_available(c.nfc);
    state_->set_fingerprint_available(c.fingerprint);
    enter(QStringLiteral("stopped"));
    std::vector<QQuickItem*> buttons = {item("action_cancel_button")};
    EXPECT_EQ(item("RegisterNfcButton") != nullptr, c.nfc);
    EXPECT_EQ(item("RegisterFingerprintButton") != nullptr, c.fingerprint);
    if (c.nfc) {
      buttons.push_back(item("RegisterNfcButton"));
    }
    if (c.fingerprint) {
      buttons.push_back(item("RegisterFingerprintButton"));
    }
    // There is one gap fewer than there are buttons: cancel alone has none, and all three together
    // have 48 pixels of gaps.
    double total = 24.0 * (static_cast<double>(buttons.size()) - 1);
    for (QQuickItem* button : buttons) {
      total += button->width();
    }
    // `x` starts at the left end of the centred group and then moves on by one button width and
    // one gap per round.
    double x = 32 + (960 - total) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      QQuickItem* label = buttons[i]->findChild<QQuickItem*>(QStringLiteral("touch_button_label"));
      EXPECT_EQ(label->property("text").toString().toStdString(), c.captions[i]);
      EXPECT_EQ(buttons[i]->width(), label->width()) << "as wide as its caption";
      EXPECT_EQ(buttons[i]->height(), 48);
      EXPECT_DOUBLE_EQ(buttons[i]->mapToScene({0, 0}).x(), x) << c.captions[i];
      const QRectF caption(label->mapToScene({0, 0}), label->size());
      EXPECT_TRUE(area_has(caption, i == 0 ? kMuted : kBlue, 2)) << c.captions[i];
      x += buttons[i]->width() + 24;
    }
  }

  // A flag that changes while the screen is shown adds the shortcut at once and re-centres the row.
  QQuickItem* screen = item("ActionScreen");
  const double tiles_y = scene_rect("action_tile_row").y();
  // The last case left both shortcuts on, so switching NFC off takes its button away and the two
  // that remain close up and centre again.
  state_->set_nfc_available(false);
  harness_->settle();
  EXPECT_EQ(item("ActionScreen"), screen);
  EXPECT_EQ(item("RegisterNfcButton"), nullptr);
  const QRectF cancel = scene_rect("action_cancel_button");
  const QRectF fingerprint = scene_rect("RegisterFingerprintButton");
  EXPECT_DOUBLE_EQ(cancel.x(), 32 + (960 - (cancel.width() + 24 + fingerprint.width())) / 2);
  EXPECT_DOUBLE_EQ(fingerprint.x(), cancel.right() + 24);
  EXPECT_EQ(scene_rect("action_tile_row").y(), tiles_y) << "the other rows stay";
}

// The handler stores the screen number it sees. A list of exactly one 0 proves that it ran once
// and that `current_screen` had already been written.
TEST_F(ActionScreenTest, CancelSwitchesToIdleThenAsksTheProgram) {
  std::vector<int> screen_at_call;
  state_->on_back_to_idle([&] { screen_at_call.push_back(state_->current_screen()); });
  enter(QStringLiteral("running"));
  harness_->click(scene_rect("action_cancel_button").center().toPoint());
  harness_->settle();
  EXPECT_EQ(screen_at_call, std::vector<int>{0}) << "invoked once, after the write";
  EXPECT_EQ(state_->current_screen(), 0);
  EXPECT_EQ(item("ActionScreen"), nullptr);
  EXPECT_EQ(state_->user_name(), QStringLiteral("Erika Muster")) << "the screen clears nothing itself";

  // Without a handler the screen still goes back.
  state_->on_back_to_idle(nullptr);
  enter(QStringLiteral("running"));
  harness_->click(scene_rect("action_cancel_button").center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 0);
}

// Each handler leaves the action screen in the middle of the click that called it, so the button
// is being removed while its own code is still on the stack. Both routes must finish and end on
// the screen the program chose.
TEST_F(ActionScreenTest, ShortcutsHandOverToTheProgramWhichSwitchesTheScreen) {
  state_->set_nfc_available(true);
  state_->set_fingerprint_available(true);
  std::vector<std::string> calls;
  // The program's handlers switch the screen while the button's own handler still runs.
  state_->on_start_nfc_enrollment([&] {
    calls.push_back("nfc step " + std::to_string(state_->nfc_enroll_step()));
    state_->set_current_screen(9);
  });
  state_->on_start_fingerprint_enrollment([&] {
    calls.push_back("fingerprint");
    state_->set_current_screen(8);
  });

  enter(QStringLiteral("stopped"));
  // The step is set to 4 after the screen is built, yet the handler must see 0. This shows that
  // the press itself resets `nfc_enroll_step`, and does so before it calls the program.
  state_->set_nfc_enroll_step(4);
  harness_->click(scene_rect("RegisterNfcButton").center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 9);
  EXPECT_EQ(item("ActionScreen"), nullptr);

  // The NFC handler has moved to screen 9, so the action screen must be entered again before the
  // second button can be found.
  enter(QStringLiteral("stopped"));
  harness_->click(scene_rect("RegisterFingerprintButton").center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 8);
  EXPECT_EQ(calls, (std::vector<std::string>{"nfc step 0", "fingerprint"}));
}

// The caption is the part of this button that reacts: 0.2 darker while pressed and 0.1 darker
// while hovered. The last check samples the button's corner to show that no background appears
// under the hover.
TEST_F(ActionScreenTest, CancelCaptionDarkensWhilePressed) {
  enter(QStringLiteral("running"));
  const QRectF cancel = scene_rect("action_cancel_button");
  QQuickItem* label = item("action_cancel_button")->findChild<QQuickItem*>(QStringLiteral("touch_button_label"));
  const QRectF caption(label->mapToScene({0, 0}), label->size());
  harness_->press(cancel.center().toPoint());
  harness_->settle();
  EXPECT_EQ(rgb(label), darken(kMuted, 0.2).rgba());
  EXPECT_TRUE(area_has(caption, darken(kMuted, 0.2), 2));
  // The pointer leaves before the release, so the press ends outside the button. That must neither
  // count as a click nor leave the caption dark.
  harness_->move(QPoint(512, 80));
  harness_->release(QPoint(512, 80));
  harness_->settle();
  EXPECT_EQ(rgb(label), kMuted.rgba()) << "released outside, no pointer over it";
  EXPECT_EQ(state_->current_screen(), 2) << "a press released outside is no click";
  finish_fades();
  harness_->move(cancel.center().toPoint());
  finish_fades();
  EXPECT_EQ(rgb(label), darken(kMuted, 0.1).rgba()) << "hovered";
  EXPECT_TRUE(testing::near(pixel(cancel.x() + 1, cancel.y() + 2), QColor(0x0f, 0x17, 0x2a))) << "no background";
}

}  // namespace
}  // namespace ui
