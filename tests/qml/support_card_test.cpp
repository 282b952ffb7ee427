// The remote-support card: which blocks exist in which state, the status colours and buttons as
// drawn (pixel probes), and what the buttons write.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"
#include "ui/main_window.h"

namespace {

// The fixture starts a Harness, creates one support card in it and keeps the AppState global that
// the tests write to. A test sets state, lets the harness settle, then reads the card back through
// named items, their QML properties and pixels of the window. A null lookup stands for an absent
// block, so blocks have to leave the object tree and not merely turn invisible. For the same
// reason an item pointer has to be looked up again after a state change.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  // The bound itself still counts and alpha is not compared. With the default of 6, a green of 68
  // (0x44) accepts 62 to 74.
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor kRed(0xef, 0x44, 0x44);
const QColor kWhite(0xff, 0xff, 0xff);

// GoogleTest builds a new fixture object for each TEST_F, so no test relies on what another left
// in these members.
class SupportCardTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns at once, and GoogleTest then skips the test body, so tests use
  // state_ and card_ without checking them.
  void SetUp() override {
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    // The card sits at (60, 70), so its own coordinates differ from the window's and every probe
    // or click has to go through mapToScene. The cast also gives null when creation failed.
    card_ = qobject_cast<QQuickItem*>(
        harness_->create_qml(QStringLiteral("AdminSupportCard { x: 60; y: 70; width: 880; height: implicitHeight }")));
    ASSERT_NE(card_, nullptr);
  }

  // Searches the card's descendants at any depth by objectName, and gives null where none matches.
  QQuickItem* item(const char* name) const { return card_->findChild<QQuickItem*>(QString::fromLatin1(name)); }

  // The colour drawn at a point of `name`, relative to its top left corner.
  QColor pixel_of(const char* name, QPointF at) {
    QQuickItem* target = item(name);
    if (target == nullptr) {
      // ADD_FAILURE is used because ASSERT macros cannot return from a function with a result. The
      // invalid colour returned next reads as 0, 0, 0 in near().
      ADD_FAILURE() << name << " missing";
      return {};
    }
    // Settling comes before mapping, since a pending layout could still move the item away from
    // the computed point.
    harness_->settle();
    return harness_->pixel(target->mapToScene(at).toPoint());
  }

  // Whether `name` shows `colour` at `at` within a deadline: colour changes fade over 150 ms.
  ::testing::AssertionResult drawn(const char* name, QPointF at, const QColor& colour) {
    // Captured by reference, so after a timeout it holds the last colour sampled, which the
    // failure message reports.
    QColor seen;
    // Returns as soon as a sample matches; a wrong colour costs the full 3 seconds.
    const bool ok = QTest::qWaitFor(
        [&] {
          seen = pixel_of(name, at);
          return near(seen, colour);
        },
        3000);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " shows " << seen.name().toStdString() << ", not "
                                         << colour.name().toStdString();
  }

  // Tunnel states are 0 disconnected, 1 connecting, 2 connected and 3 error. All four values are
  // written on each call, so leaving out the message clears an earlier one; the registering flag
  // is left as it was.
  void configure(bool registered, int tunnel_state, const QString& message = {}) {
    state_->set_support_configured(true);
    state_->set_support_key_registered(registered);
    state_->set_support_state(tunnel_state);
    state_->set_support_message(message);
    harness_->settle();
  }

  // The only owning member. The two raw pointers below are never deleted here and are of use only
  // while the harness lives.
  std::unique_ptr<ui::testing::Harness> harness_;
  ui::AppState* state_ = nullptr;
  QQuickItem* card_ = nullptr;
};

TEST_F(SupportCardTest, AFreshStartShowsGreyDisconnectedAndOnlyTheNotConfiguredRow) {
  harness_->settle();
  EXPECT_EQ(item("support_status_text")->property("text").toString(), QStringLiteral("Getrennt"));
  EXPECT_TRUE(drawn("support_status_dot", {6, 6}, QColor(0x64, 0x74, 0x8b)));
  // The negative x probes 40 pixels left of the text, so the sample is the background beside it
  // and not a glyph.
  EXPECT_TRUE(drawn("support_not_configured_text", {-40, 30}, QColor(0x33, 0x41, 0x55)));
  for (const char* absent : {"AdminSupportKeyProgress", "AdminSupportRegisterKeyButton", "AdminSupportDetails",
                             "AdminSupportMessageRow", "AdminSupportTunnelControls"}) {
    EXPECT_EQ(item(absent), nullptr) << absent;
  }
  // Both heights are measured because they depend on the font; the fixed paddings, gaps and the 40
  // pixel row add up to 112. One more visible block or gap would break the sum.
  const qreal header = item("support_header")->height();
  const qreal description = item("support_description")->height();
  EXPECT_EQ(card_->implicitHeight(), 20 + header + 16 + description + 16 + 40 + 20);
  EXPECT_FALSE(card_->property("takes_free_height").toBool());
  // The card's own frame.
  EXPECT_TRUE(near(harness_->pixel(card_->mapToScene({10, 60}).toPoint()), QColor(0x1e, 0x29, 0x3b)));
}

TEST_F(SupportCardTest, EachTunnelStateHasItsStatusButtonAndBlocks) {
  struct Case {
    // Input of the case; the fields after it are what the card must show for it.
    int state;
    QString status;
    QColor colour;
    const char* button;
    QColor button_colour;
    bool details;
  };
  const Case cases[] = {
      {0, QStringLiteral("Getrennt"), QColor(0x64, 0x74, 0x8b), "AdminSupportStartButton", QColor(0x3b, 0x82, 0xf6),
       false},
      {1, QStringLiteral("Verbinde..."), QColor(0xea, 0xb3, 0x08), "AdminSupportConnectingButton",
       QColor(0x33, 0x41, 0x55), false},
      {2, QStringLiteral("Verbunden"), QColor(0x22, 0xc5, 0x5e), "AdminSupportStopButton", QColor(0xef, 0x44, 0x44),
       true},
      {3, QStringLiteral("Fehler"), QColor(0xef, 0x44, 0x44), "AdminSupportStartButton", QColor(0x3b, 0x82, 0xf6),
       false},
  };
  // Set once before the loop, although only state 2 shows them: the details block must pick up
  // values written before it exists.
  state_->set_support_vps_host(QStringLiteral("vps.example.com"));
  state_->set_support_tunnel_port(40213);
  // One card runs through all the states in turn, so blocks of the previous state must also
  // disappear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    configure(true, c.state, QStringLiteral("Permission denied"));
    EXPECT_EQ(item("support_status_text")->property("text").toString(), c.status);
    EXPECT_TRUE(drawn("support_status_dot", {6, 6}, c.colour));
    EXPECT_EQ(item("support_status_text")->property("color").value<QColor>(), c.colour);
    // A count of one together with the lookup of c.button proves that the other two buttons are
    // absent.
    int buttons = 0;
    for (const char* name : {"AdminSupportStartButton", "AdminSupportStopButton", "AdminSupportConnectingButton"}) {
      buttons += item(name) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(buttons, 1);
    ASSERT_NE(item(c.button), nullptr);
    EXPECT_TRUE(drawn(c.button, {8, 24}, c.button_colour));
    EXPECT_EQ(item("AdminSupportDetails") != nullptr, c.details);
    // Every message is a failure (of the tunnel or of a key registration) and shows in every state.
    EXPECT_NE(item("AdminSupportMessageRow"), nullptr);
    EXPECT_EQ(item("AdminSupportNotConfiguredRow"), nullptr);
    EXPECT_TRUE(card_->property("takes_free_height").toBool());
    if (c.details) {
      EXPECT_EQ(item("support_host_value")->property("text").toString(), QStringLiteral("vps.example.com"));
      // The port is compared as bare digits, so a locale's grouping, such as 40.213, would fail.
      EXPECT_EQ(item("support_port_value")->property("text").toString(), QStringLiteral("40213"));
      EXPECT_TRUE(drawn("AdminSupportDetails", {4, 32}, QColor(0x33, 0x41, 0x55)));
    }
    if (c.state == 3) {
      EXPECT_TRUE(drawn("AdminSupportMessageRow", {4, 30}, QColor(0xef, 0x44, 0x44)));
      EXPECT_EQ(item("support_message_text")->property("text").toString(), QStringLiteral("Permission denied"));
    }
  }
}

TEST_F(SupportCardTest, MessageRowNeedsErrorStateAndTextButNotConfiguration) {
  // Set directly because configure() would mark support as configured, and this test needs the
  // message next to the not-configured row.
  state_->set_support_state(3);
  harness_->settle();
  EXPECT_EQ(item("AdminSupportMessageRow"), nullptr);  // no text
  state_->set_support_message(QStringLiteral("<b>Connection failed</b>"));
  harness_->settle();
  ASSERT_NE(item("AdminSupportMessageRow"), nullptr);
  ASSERT_NE(item("AdminSupportNotConfiguredRow"), nullptr);
  // The message row comes first, and ssh's text is shown as it is, never as markup.
  EXPECT_LT(item("AdminSupportMessageRow")->parentItem()->y(), item("AdminSupportNotConfiguredRow")->parentItem()->y());
  // 0 is Text.PlainText. Under Qt's default AutoText the <b> tag would be taken as markup and
  // vanish from the display.
  EXPECT_EQ(item("support_message_text")->property("textFormat").toInt(), 0);
}

TEST_F(SupportCardTest, AFailedRegistrationShowsItsReasonOnTheCardInBothLanguages) {
  // As the registration's failure leaves the card: configured, no key, tunnel disconnected.
  configure(false, 0, QStringLiteral("Permission denied - check registration key"));
  for (const char* language : {"de", "en"}) {
    SCOPED_TRACE(language);
    // Translations are switched on the live card, and the reason text must come through unchanged
    // in both languages.
    ASSERT_TRUE(ui::apply_translations(harness_->main(), language).ok());
    harness_->settle();
    QQuickItem* row = item("AdminSupportMessageRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(item("support_message_text")->property("text").toString(),
              QStringLiteral("Permission denied - check registration key"));
    EXPECT_TRUE(drawn("AdminSupportMessageRow", {4, 30}, kRed)) << "the red bar";
    // The white text is drawn on it.
    const QImage picture = harness_->grab();
    QQuickItem* text = item("support_message_text");
    // Scene coordinates index the grabbed picture directly. QRect's bottom() is top + height - 1,
    // so a box at 100 with height 20 ends at 119, and the loops need <= to cover the last row and
    // column.
    const QRect box(text->mapToScene({0, 0}).toPoint(), text->size().toSize());
    int white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) white += near(picture.pixelColor(x, y), kWhite, 10) ? 1 : 0;
    }
    // Only pixels within 10 of white count, so strongly blended glyph edges do not; text that is
    // not drawn would leave the count near 0.
    EXPECT_GT(white, 30);
    EXPECT_NE(item("AdminSupportRegisterKeyButton"), nullptr) << "the button stays for another try";
  }
  // Starting again clears the message, and with it the row.
  state_->set_support_message({});
  harness_->settle();
  EXPECT_EQ(item("AdminSupportMessageRow"), nullptr);
}

TEST_F(SupportCardTest, RegistrationHidesTheButtonAndShowsTheSuffix) {
  configure(false, 0);
  ASSERT_NE(item("AdminSupportRegisterKeyButton"), nullptr);
  EXPECT_EQ(item("AdminSupportTunnelControls"), nullptr);
  EXPECT_EQ(item("support_key_status")->property("text").toString(), QStringLiteral("Schlüssel nicht registriert"));
  EXPECT_TRUE(drawn("support_key_dot", {5, 5}, QColor(0xea, 0xb3, 0x08)));
  EXPECT_TRUE(drawn("support_register_button", {8, 24}, QColor(0x3b, 0x82, 0xf6)));
  // Kept to prove later that the button comes back at the same height once the progress suffix has
  // gone.
  const qreal button_y = item("AdminSupportRegisterKeyButton")->parentItem()->y();

  state_->set_support_registering(true);
  harness_->settle();
  EXPECT_EQ(item("AdminSupportRegisterKeyButton"), nullptr);
  ASSERT_NE(item("AdminSupportKeyProgressText"), nullptr);
  // The named object is a holder: the text belongs to the object in its `item` property, as with a
  // Loader.
  EXPECT_EQ(item("AdminSupportKeyProgressText")->property("item").value<QQuickItem*>()->property("text").toString(),
            QStringLiteral(" - Registriere..."));

  // The flag is cleared and the key marked registered before one settle, so the checks see only
  // the finished state. The button remains but turns from blue to grey.
  state_->set_support_registering(false);
  state_->set_support_key_registered(true);
  harness_->settle();
  ASSERT_NE(item("AdminSupportRegisterKeyButton"), nullptr);
  EXPECT_EQ(item("AdminSupportRegisterKeyButton")->parentItem()->y(), button_y);
  EXPECT_TRUE(drawn("support_register_button", {8, 24}, QColor(0x33, 0x41, 0x55)));
  EXPECT_TRUE(drawn("support_key_dot", {5, 5}, QColor(0x22, 0xc5, 0x5e)));
}

TEST_F(SupportCardTest, ButtonsOnlyAskForConfirmation) {
  struct Case {
    int state;
    bool registered;
    const char* button;
    // Empty for a button whose click must do nothing, as for the connecting one; that also makes
    // the expected confirm_visible false.
    QString action;
    QString question;
  };
  const Case cases[] = {
      {0, false, "support_register_button", QStringLiteral("register-key"),
       QStringLiteral("Support-Schlüssel beim Server registrieren?")},
      {3, true, "AdminSupportStartButton", QStringLiteral("start-support"),
       QStringLiteral("Remote Support Tunnel starten?")},
      {2, true, "AdminSupportStopButton", QStringLiteral("stop-support"),
       QStringLiteral("Remote Support Tunnel beenden?")},
      {1, true, "AdminSupportConnectingButton", QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    configure(c.registered, c.state);
    // Clearing all three keeps one case's request from satisfying the next, and lets the
    // connecting case prove that its click wrote nothing.
    state_->set_confirm_visible(false);
    state_->set_confirm_action({});
    state_->set_confirm_message({});
    QQuickItem* button = item(c.button);
    ASSERT_NE(button, nullptr);
    harness_->click(button->mapToScene({110, 24}).toPoint());
    harness_->settle();
    EXPECT_EQ(state_->confirm_action(), c.action);
    EXPECT_EQ(state_->confirm_message(), c.question);
    EXPECT_EQ(state_->confirm_visible(), !c.action.isEmpty());
    // The click may only raise the question; the tunnel state must stay as configured.
    EXPECT_EQ(state_->support_state(), c.state);
  }
}

}  // namespace
