// The admin PIN login modal's content: its layout and pixels, the keypad's digits, delete and
// confirm, the error row, and the ways it closes.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <memory>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/translation_global.h"

namespace ui {
namespace {

using testing::blend;
using testing::Harness;
using testing::near;

// The panel and the header have the same colour, so a probe tells them apart by the dim: under
// alpha 204 a fifth remains, and (30, 41, 59) becomes about (6, 8, 12).
const QColor kPanel(0x1e, 0x29, 0x3b);
const QColor kLine(0x33, 0x41, 0x55);
const QColor kHeader(0x1e, 0x29, 0x3b);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kDim204(0, 0, 0, 204);

// Opens the login modal on a running UI and collects the PINs it hands over. The tests tap real
// keys at window positions worked out from the items, since the panel's place depends on text
// heights.
class PinLoginModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    state_->on_admin_login([this](const QString& pin) { logins_.append(pin); });
    state_->set_admin_login_visible(true);
    harness_->settle();
    ASSERT_NE(item("PinLoginModalContent"), nullptr);
  }

  // Gives null both when nothing has that name and when the object is not a visual item; some
  // tests use that to check that a part is gone.
  QQuickItem* item(const char* name) const {
    return qobject_cast<QQuickItem*>(harness_->find(QString::fromLatin1(name)));
  }
  // The key names can occur in more than one keypad, so the candidates are narrowed to the one
  // inside the login keypad. The point (40, 40) is the middle of an 80 px key. If none is found,
  // the failure is recorded and the caller goes on with (0, 0).
  QPoint key(int n) const {
    QQuickItem* keypad = item("pin_login_keypad");
    for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
      auto* it = qobject_cast<QQuickItem*>(found);
      if (keypad->isAncestorOf(it)) return it->mapToScene({40, 40}).toPoint();
    }
    ADD_FAILURE() << "no key " << n;
    return {};
  }
  // Keys count row by row from 0: digit 7 is key 6, and 0 is key 10, between delete (9) and
  // confirm (11).
  QPoint digit(int d) const { return key(d == 0 ? 10 : d - 1); }
  QPoint in_panel(qreal x, qreal y) const { return item("pin_login_panel")->mapToScene({x, y}).toPoint(); }
  qreal panel_y() const { return item("pin_login_panel")->mapToScene({0, 0}).y(); }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  // The submitted PINs in order of arrival.
  QStringList logins_;
};

TEST_F(PinLoginModalTest, PanelLayoutAndPixels) {
  QQuickItem* panel = item("pin_login_panel");
  QQuickItem* title = item("pin_login_title");
  QQuickItem* hint = item("pin_login_hint");
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Einstellungen"));
  EXPECT_EQ(hint->property("text").toString(), QStringLiteral("6-stellige PIN für Admin-Zugang"));
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
  // The header row is at least 32 px high, the close button's height, and grows with a taller
  // title font. The expected sizes are derived from the measured texts so that they hold for other
  // fonts.
  const qreal header = std::max<qreal>(32, std::ceil(title->implicitHeight()));
  const qreal h = std::ceil(hint->implicitHeight());
  // From top to bottom: 24 padding, header, 20, hint, 20, dots 24, 20, keypad 368, 24 padding.
  // With a header of 32 and a hint of 17 that makes 549.
  const qreal height = 532 + header - 32 + h;
  EXPECT_EQ(panel->size(), QSizeF(400, height));
  // The left edge is (1024 - 400) / 2. A height of 549 puts the top at 25.5; a panel taller than
  // the window would start at 0.
  EXPECT_EQ(panel->mapToScene({0, 0}), QPointF(312, std::max<qreal>(0, (600 - height) / 2)));

  const auto at = [&](const char* name) { return item(name)->mapToItem(panel, {0, 0}); };
  EXPECT_EQ(at("pin_login_shield_icon"), QPointF(24, 24 + (header - 24) / 2));
  EXPECT_EQ(at("pin_login_title"), QPointF(60, 24));
  EXPECT_EQ(at("pin_login_close_button"), QPointF(344, 24));
  EXPECT_EQ(at("pin_login_close_icon"), QPointF(351, 31));
  EXPECT_EQ(at("pin_login_hint"), QPointF(24, 44 + header));
  EXPECT_EQ(at("pin_login_dots"), QPointF(24, 64 + header + h));
  EXPECT_EQ(at("pin_login_keypad"), QPointF(24, 108 + header + h));
  EXPECT_EQ(item("pin_login_keypad")->size(), QSizeF(352, 368));
  EXPECT_EQ(item("pin_login_shield_icon")->property("color").value<QColor>(), QColor(0x3b, 0x82, 0xf6));
  EXPECT_EQ(item("pin_login_close_icon")->property("color").value<QColor>(), QColor(0x94, 0xa3, 0xb8));

  // Dimmed window around the panel, the panel's own colour, its border, the transparent close button.
  EXPECT_TRUE(near(harness_->pixel({8, 40}), blend(kDim204, kHeader)));
  // Halfway down the 20 px gap between title and hint, where no text can cover the panel's colour.
  EXPECT_TRUE(near(harness_->pixel(in_panel(200, 34 + header)), kPanel));
  EXPECT_TRUE(near(harness_->pixel(in_panel(0, 200)), kLine));
  // Two pixels inside the close button's left edge; without the pointer on it the panel shows
  // through.
  EXPECT_TRUE(near(harness_->pixel(in_panel(346, 40)), kPanel));
}

// Seven digits are tapped and the seventh is dropped. Confirm passes the entry on without clearing
// it, and delete empties both the entry and the error message.
TEST_F(PinLoginModalTest, DigitsUpToSixDeleteAndConfirm) {
  for (const int d : {1, 2, 3, 4, 5, 6, 7}) harness_->click(digit(d));
  EXPECT_EQ(state_->admin_login_pin(), QStringLiteral("123456"));
  EXPECT_EQ(item("pin_login_dots")->property("pin_length").toInt(), 6);
  harness_->click(key(11));
  EXPECT_EQ(logins_, QStringList({"123456"}));

  state_->set_admin_login_message(QStringLiteral("Authentifizierung fehlgeschlagen"));
  harness_->click(key(9));
  EXPECT_EQ(state_->admin_login_pin(), QString());
  EXPECT_EQ(state_->admin_login_message(), QString());
  // Three digits are sent as they are; the modal checks nothing itself.
  for (const int d : {9, 0, 1}) harness_->click(digit(d));
  harness_->click(key(11));
  EXPECT_EQ(logins_, QStringList({"123456", "901"}));
  // Handing over a PIN does not close the modal; that is left to the program.
  EXPECT_TRUE(state_->admin_login_visible());
}

// The row's 36 px and a gap of 20 make the panel 56 taller, so a centred panel moves up by half of
// that, 28.
TEST_F(PinLoginModalTest, ErrorRowGrowsThePanelBothWays) {
  const qreal top = panel_y();
  const qreal height = item("pin_login_panel")->height();
  state_->set_admin_login_message(QStringLiteral("Authentifizierung fehlgeschlagen"));
  harness_->settle();
  QQuickItem* row = item("pin_login_error_row");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(item("pin_login_panel")->height(), height + 56);
  // The measured fonts decide which branch applies. A panel of 544 just fits with the row; one of
  // 549 would need 605 and is held at the top.
  if (height + 56 <= 600) {
    EXPECT_EQ(panel_y(), top - 28);
  } else {
    EXPECT_EQ(panel_y(), 0) << "too tall to centre: it starts at the window's top";
  }
  EXPECT_EQ(row->size(), QSizeF(352, 36));
  // The row sits 20 px under the 24 px dots, where the keypad began before.
  EXPECT_EQ(row->mapToItem(item("pin_login_dots"), {0, 0}), QPointF(0, 44));
  EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_label"))->property("text").toString(),
            QStringLiteral("Authentifizierung fehlgeschlagen"));
  EXPECT_TRUE(near(harness_->pixel(row->mapToScene({4, 30}).toPoint()), kRed));

  harness_->click(key(9));
  harness_->settle();
  EXPECT_EQ(item("pin_login_error_row"), nullptr);
  EXPECT_EQ(item("pin_login_panel")->height(), height);
}

TEST_F(PinLoginModalTest, BackdropAndCloseButtonCloseThePanelDoesNot) {
  harness_->click(digit(4));
  state_->set_admin_login_message(QStringLiteral("x"));
  harness_->click(in_panel(200, 30));  // between the title and the close button
  EXPECT_TRUE(state_->admin_login_visible());
  EXPECT_EQ(state_->admin_login_pin(), QStringLiteral("4"));

  // The panel begins at x 312, so this point lies on the backdrop.
  harness_->click({100, 300});
  EXPECT_FALSE(state_->admin_login_visible());
  EXPECT_EQ(state_->admin_login_pin(), QString());
  EXPECT_EQ(state_->admin_login_message(), QString());
  harness_->settle();
  EXPECT_EQ(item("PinLoginModalContent"), nullptr);

  state_->set_admin_login_visible(true);
  harness_->settle();
  EXPECT_EQ(item("pin_login_dots")->property("pin_length").toInt(), 0) << "opens empty";
  harness_->click(item("pin_login_close_button")->mapToScene({16, 16}).toPoint());
  EXPECT_FALSE(state_->admin_login_visible());
  // Neither way of closing submits the digit that had been typed.
  EXPECT_TRUE(logins_.isEmpty());
}

TEST_F(PinLoginModalTest, CloseButtonShowsHover) {
  QQuickItem* button = item("pin_login_close_button");
  harness_->move(button->mapToScene({3, 16}).toPoint());
  // The icon starts 7 px inside the button, so a probe 3 px from the top edge meets the button's
  // face alone.
  EXPECT_TRUE(near(harness_->pixel(button->mapToScene({16, 3}).toPoint()), kLine));
  harness_->move(in_panel(200, 200));
  EXPECT_TRUE(near(harness_->pixel(button->mapToScene({16, 3}).toPoint()), kPanel));
}

// The texts are replaced while the modal is open, and the shown items must follow without being
// reopened.
TEST_F(PinLoginModalTest, TextsFollowTheLanguage) {
  auto* texts = qobject_cast<TranslationGlobal*>(harness_->global(QStringLiteral("TranslationGlobal")));
  texts->set_text("settings", "Settings");
  texts->set_text("admin_pin_hint", "6-digit PIN for admin access");
  EXPECT_EQ(item("pin_login_title")->property("text").toString(), QStringLiteral("Settings"));
  EXPECT_EQ(item("pin_login_hint")->property("text").toString(), QStringLiteral("6-digit PIN for admin access"));
}

}  // namespace
}  // namespace ui
