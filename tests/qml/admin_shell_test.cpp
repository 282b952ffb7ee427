// The admin area's shell: the sidebar and its buttons, the tab slots, the confirmation dialog and
// the admin PIN change dialog, driven by taps and read back through AppState and pixels.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/colors.h"
#include "ui/translation_global.h"

namespace ui {
namespace {

using testing::blend;
using testing::ChangeRecorder;
using testing::Harness;
using testing::near;

// Taps through the admin area as a user would and checks three outcomes: what was written to
// `state_`, which QML items exist, and what the pixels show. `AdminShellTest` opens the admin
// screen for each test and supplies lookups by object name; `PinDialogTest` builds on it with the
// PIN dialog and its keypad. Where the order or the absence of writes matters, a `ChangeRecorder`
// is created just before the tap. Items that appear or vanish need a `settle` before they are
// looked up, and faded colours need a wait before they are sampled.
const QColor kSidebar(0x1e, 0x29, 0x3b);
const QColor kLine(0x33, 0x41, 0x55);
const QColor kSelected(0x1e, 0x3a, 0x5f);
const QColor kAccent(0x3b, 0x82, 0xf6);
const QColor kContent(0x0f, 0x17, 0x2a);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kYellow(0xea, 0xb3, 0x08);
const QColor kGreen(0x22, 0xc5, 0x5e);
// The dim behind a dialog is black at a given alpha. 128 leaves about half of what lies beneath
// and 204 leaves a fifth, so the PIN dialog's backdrop is the darker one.
const QColor kDim128(0, 0, 0, 128);
const QColor kDim204(0, 0, 0, 204);

// Waits out the button fades (100 and 150 ms).
void wait_for_fades() {
  // Longer than the slower of the two fades, with 100 ms to spare.
  QTest::qWait(250);
}

// Opens the admin screen before each test. The helpers look items up again on each call, so they
// stay usable while tabs and dialogs come and go, whereas a pointer kept by a test is good only
// while its item lives.
class AdminShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    // The state changes first and the events run afterwards, because the screen's items have to
    // exist before the check below and before the test body looks for them.
    state_->set_current_screen(Screen::admin);
    harness_->settle();
    ASSERT_NE(item(QStringLiteral("AdminScreen")), nullptr);
  }

  QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(harness_->find(name)); }
  // Gives the middle of the item in scene coordinates, rounded to a whole pixel. A missing item
  // gives (-1, -1), outside the window, so the test goes on to its own expectation instead of
  // crashing on a null pointer.
  QPoint centre(const QString& name) const {
    const QQuickItem* it = item(name);
    return it == nullptr ? QPoint(-1, -1) : it->mapToScene({it->width() / 2, it->height() / 2}).toPoint();
  }
  // Takes `x` and `y` from the item's own top left corner, so a sample point stays right when the
  // layout moves the item.
  QPoint at(const QString& name, qreal x, qreal y) const {
    const QQuickItem* it = item(name);
    return it == nullptr ? QPoint(-1, -1) : it->mapToScene({x, y}).toPoint();
  }
  QPointF scene_pos(const QString& name) const {
    const QQuickItem* it = item(name);
    return it == nullptr ? QPointF(-1, -1) : it->mapToScene({0, 0});
  }
  QString tab_button(int k) const { return QStringLiteral("admin_tab_button_%1").arg(k); }

  // The tab slots whose content exists now.
  std::vector<int> shown_tabs() const {
    // The position in this list is the number held in `admin_tab`, so the order must match that of
    // the sidebar buttons.
    const char* slot_names[] = {"AdminSystemTab_slot", "AdminNetworkTab_slot", "AdminAuthTab_slot",
                                "AdminFingerprintsTab_slot", "AdminMaintenanceTab_slot"};
    std::vector<int> shown;
    for (int k = 0; k < 5; ++k) {
      QObject* slot = harness_->find(QString::fromLatin1(slot_names[k]));
      // A slot can exist while its content does not. Its `item` property is what tells whether the
      // tab has been built, so that is read and not the mere presence of the slot.
      if (slot != nullptr && slot->property("item").value<QObject*>() != nullptr) {
        shown.push_back(k);
      }
    }
    return shown;
  }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
};

// The parts must fill the window exactly: 240 for the sidebar and 784 for the content make 1024,
// and the 64 above with 536 of height make 600.
TEST_F(AdminShellTest, SidebarAndContentAreaFillTheScreenArea) {
  EXPECT_EQ(scene_pos(QStringLiteral("AdminScreen")), QPointF(0, 64));
  EXPECT_EQ(item(QStringLiteral("AdminScreen"))->size(), QSizeF(1024, 536));
  EXPECT_EQ(scene_pos(QStringLiteral("admin_tab_bar")), QPointF(0, 64));
  EXPECT_EQ(item(QStringLiteral("admin_tab_bar"))->size(), QSizeF(240, 536));
  EXPECT_EQ(scene_pos(QStringLiteral("admin_content_area")), QPointF(240, 64));
  EXPECT_EQ(item(QStringLiteral("admin_content_area"))->size(), QSizeF(784, 536));

  // Pixels: the sidebar, its right border line, the content background.
  EXPECT_TRUE(near(harness_->pixel({8, 300}), kSidebar));
  // The border line is the last of the 240 sidebar columns, x 239, and takes nothing from the
  // content area.
  EXPECT_TRUE(near(harness_->pixel({239, 300}), kLine));
  EXPECT_TRUE(near(harness_->pixel({238, 300}), kSidebar));
  EXPECT_TRUE(near(harness_->pixel({250, 500}), kContent));
}

TEST_F(AdminShellTest, SidebarColumnFollowsTheTitleHeight) {
  const QQuickItem* title = item(QStringLiteral("admin_tab_bar_title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Einstellungen"));
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 20);
  EXPECT_EQ(title->property("font").value<QFont>().weight(), 700);
  // Height of the title row plus 16. The row is never lower than the 28 pixel icon, so a title 24
  // high gives 44. The upper separator is then at 68 and the first tab button at 93, both counted
  // from the bar's top.
  const qreal t = std::max<qreal>(28, std::ceil(title->implicitHeight())) + 16;
  EXPECT_EQ(title->x(), 56);

  const QPointF bar = scene_pos(QStringLiteral("admin_tab_bar"));
  // The two separators and the exit button are compared relative to the bar, so the expected
  // numbers leave out the 64 pixels above it.
  const auto in_bar = [&](const char* name) { return scene_pos(QString::fromLatin1(name)) - bar; };
  EXPECT_EQ(in_bar("admin_tab_bar_title_icon"), QPointF(16, 16 + (t - 16 - 28) / 2));
  EXPECT_EQ(in_bar("admin_tab_bar_upper_separator"), QPointF(16, 24 + t));
  for (int k = 0; k < 5; ++k) {
    // A step of 64 is one button of 56 and a gap of 8.
    EXPECT_EQ(scene_pos(tab_button(k)) - bar, QPointF(16, 49 + t + 64 * k)) << "tab " << k;
    EXPECT_EQ(item(tab_button(k))->size(), QSizeF(208, 56));
  }
  EXPECT_EQ(in_bar("admin_tab_bar_lower_separator"), QPointF(16, 536 - 97));
  // The lower group hangs from the bottom edge and not from the tab list: the exit button starts
  // at 464, is 56 high and so ends 16 above the end of the bar.
  EXPECT_EQ(in_bar("admin_exit_button"), QPointF(16, 536 - 72));

  // The separator lines by pixel, 208 wide at x 16.
  const int upper = static_cast<int>(64 + 24 + t);
  EXPECT_TRUE(near(harness_->pixel({120, upper}), kLine));
  // The sample 10 pixels from the left still shows the sidebar, because the line is inset by 16.
  EXPECT_TRUE(near(harness_->pixel({10, upper}), kSidebar));
  EXPECT_TRUE(near(harness_->pixel({120, 64 + 536 - 97}), kLine));
}

TEST_F(AdminShellTest, TabButtonsCarryTheirIconsLabelsAndLooks) {
  const char* icons[] = {"info", "wifi", "shield", "fingerprint", "settings"};
  const char* labels[] = {"System", "Netzwerk", "Authentifizierung", "Fingerabdrücke", "Wartung"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    QQuickItem* button = item(tab_button(k));
    auto* icon = button->findChild<QQuickItem*>(QStringLiteral("admin_tab_button_icon"));
    auto* label = button->findChild<QQuickItem*>(QStringLiteral("admin_tab_button_label"));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(icon->property("name").toString(), QString::fromLatin1(icons[k]));
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(labels[k]));
    EXPECT_EQ(icon->mapToItem(button, {0, 0}), QPointF(16, 16));
    EXPECT_EQ(icon->size(), QSizeF(24, 24));
    EXPECT_EQ(label->x(), 52);
    EXPECT_EQ(label->y(), (56 - std::ceil(label->implicitHeight())) / 2);
    // The screen opens with tab 0 selected and nothing is tapped in this test, so the first button
    // must have the active look and the other four the idle one.
    const bool active = k == 0;
    EXPECT_EQ(button->property("active").toBool(), active);
    EXPECT_EQ(icon->property("color").value<QColor>(), active ? kAccent : QColor(0x94, 0xa3, 0xb8));
    EXPECT_EQ(label->property("color").value<QColor>(), active ? QColor(0xf1, 0xf5, 0xf9) : QColor(0x94, 0xa3, 0xb8));
    EXPECT_EQ(label->property("font").value<QFont>().weight(), active ? 600 : 400);
  }
  auto* exit_label =
      item(QStringLiteral("admin_exit_button"))->findChild<QQuickItem*>(QStringLiteral("admin_tab_button_label"));
  EXPECT_EQ(exit_label->property("text").toString(), QStringLiteral("Beenden"));

  // The active tab's field by pixel (right of its label), an inactive one shows the sidebar.
  EXPECT_TRUE(near(harness_->pixel(at(tab_button(0), 200, 28)), kSelected));
  EXPECT_TRUE(near(harness_->pixel(at(tab_button(1), 200, 28)), kSidebar));
}

// Checks the tab number, the single built slot and the highlighted button after each tap, so the
// three cannot drift apart unnoticed.
TEST_F(AdminShellTest, TappingATabSelectsItAndShowsOnlyItsSlot) {
  EXPECT_EQ(shown_tabs(), std::vector<int>{0});
  // The order jumps forwards and backwards and visits tab 3 twice. It must end on 3, because the
  // lines after the loop look into the fingerprints slot and tap that button again.
  for (const int k : {1, 4, 2, 3, 0, 3}) {
    SCOPED_TRACE(k);
    harness_->click(centre(tab_button(k)));
    harness_->settle();
    EXPECT_EQ(state_->admin_tab(), k);
    EXPECT_EQ(shown_tabs(), std::vector<int>{k});
    for (int other = 0; other < 5; ++other) {
      EXPECT_EQ(item(tab_button(other))->property("active").toBool(), other == k);
    }
  }
  // Each shown tab fills the content area.
  QObject* slot = harness_->find(QStringLiteral("AdminFingerprintsTab_slot"));
  auto* tab = qobject_cast<QQuickItem*>(slot->property("item").value<QObject*>());
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->mapToScene({0, 0}), QPointF(240, 64));
  EXPECT_EQ(tab->size(), QSizeF(784, 536));

  // Tapping the active tab again changes nothing.
  ChangeRecorder changes(state_);
  harness_->click(centre(tab_button(3)));
  EXPECT_TRUE(changes.entries().isEmpty());

  // Outside 0 to 4 no tab exists and no button is active.
  state_->set_admin_tab(7);
  harness_->settle();
  EXPECT_TRUE(shown_tabs().empty());
  for (int k = 0; k < 5; ++k) {
    EXPECT_FALSE(item(tab_button(k))->property("active").toBool());
  }
  EXPECT_TRUE(near(harness_->pixel({500, 300}), kContent));
}

// Tells a kept tab from a rebuilt one by a mark. `setProperty` with a name the object does not
// declare adds a property to that one instance, so a newly built instance has none.
TEST_F(AdminShellTest, ATabIsBuiltAfreshEachTimeItIsSelected) {
  QObject* slot = harness_->find(QStringLiteral("AdminSystemTab_slot"));
  slot->property("item").value<QObject*>()->setProperty("marker", 1);
  state_->set_admin_tab(0);
  EXPECT_EQ(slot->property("item").value<QObject*>()->property("marker").toInt(), 1)
      << "the same value rebuilds nothing";
  // Leaving and coming back without letting events run in between must still give new content, so
  // a tab keeps nothing of its own across a switch.
  state_->set_admin_tab(1);
  state_->set_admin_tab(0);
  harness_->settle();
  EXPECT_FALSE(slot->property("item").value<QObject*>()->property("marker").isValid());
}

// The button does no more than call the program, which decides what leaving means. It also never
// takes the active look, although it shares its inner label name with the tab buttons.
TEST_F(AdminShellTest, ExitInvokesTheCallbackOnceAndWritesNothing) {
  int calls = 0;
  state_->on_exit_admin([&] { ++calls; });
  state_->set_admin_tab(4);
  harness_->settle();
  // Created after the switch to tab 4 so that this write is not recorded and the list holds
  // nothing but what the tap causes.
  ChangeRecorder changes(state_);
  harness_->click(centre(QStringLiteral("admin_exit_button")));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(changes.entries().isEmpty());
  EXPECT_FALSE(item(QStringLiteral("admin_exit_button"))->property("active").toBool());

  // A press that leaves the button before its release is no tap.
  harness_->press(centre(QStringLiteral("admin_exit_button")));
  harness_->move({400, 300});
  harness_->release({400, 300});
  EXPECT_EQ(calls, 1);
}

// The second move does two jobs: it puts the pointer on the active tab, and it takes it off tab 2,
// which must fade back to the sidebar colour.
TEST_F(AdminShellTest, HoverLightensOnlyInactiveButtons) {
  harness_->move(at(tab_button(2), 190, 28));
  wait_for_fades();
  EXPECT_TRUE(near(harness_->pixel(at(tab_button(2), 200, 28)), kLine));
  harness_->move(at(tab_button(0), 190, 28));
  wait_for_fades();
  EXPECT_TRUE(near(harness_->pixel(at(tab_button(0), 200, 28)), kSelected)) << "the active tab ignores hover";
  EXPECT_TRUE(near(harness_->pixel(at(tab_button(2), 200, 28)), kSidebar));
}

TEST_F(AdminShellTest, LabelsFollowTheLanguage) {
  // The texts are replaced in the running translation object, and the labels must follow by their
  // bindings without the screen being opened again.
  auto* texts = qobject_cast<TranslationGlobal*>(harness_->global(QStringLiteral("TranslationGlobal")));
  ASSERT_NE(texts, nullptr);
  texts->set_text("tab_network", "Network");
  texts->set_text("exit", "Exit");
  texts->set_text("settings", "Settings");
  EXPECT_EQ(item(tab_button(1))->property("label").toString(), QStringLiteral("Network"));
  EXPECT_EQ(item(QStringLiteral("admin_exit_button"))->property("label").toString(), QStringLiteral("Exit"));
  EXPECT_EQ(item(QStringLiteral("admin_tab_bar_title"))->property("text").toString(), QStringLiteral("Settings"));
}

// ---- Confirmation dialog ----

struct ConfirmCase {
  const char* action;
  const char* label;
  QColor color;
};

// The action is changed while the dialog stays open, so label and colour are shown to follow it
// live. Ids match exactly: "Reboot" and the empty id fall back to the red "Löschen", the same look
// as for an unknown id.
TEST_F(AdminShellTest, ConfirmButtonLabelAndColourFollowTheAction) {
  const ConfirmCase cases[] = {
      {"reboot", "Neustart", kYellow},
      {"shutdown", "Ausschalten", kRed},
      {"clear-fingerprints", "Löschen", kRed},
      {"register-key", "Schlüssel registrieren", kAccent},
      {"start-support", "Support starten", kAccent},
      {"stop-support", "Support beenden", kRed},
      {"Reboot", "Löschen", kRed},
      {"", "Löschen", kRed},
  };
  state_->set_confirm_message(QStringLiteral("Terminal jetzt neu starten?"));
  state_->set_confirm_visible(true);
  harness_->settle();
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.action);
    state_->set_confirm_action(QString::fromLatin1(c.action));
    // The pill's fill fades to a new base colour, so the pixel check needs the wait even though
    // `base_color` itself changes at once.
    wait_for_fades();
    QQuickItem* confirm = item(QStringLiteral("confirm_dialog_confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->property("text").toString(), QString::fromUtf8(c.label));
    EXPECT_EQ(confirm->property("base_color").value<QColor>(), c.color);
    // A point of the confirm body clear of its label.
    EXPECT_TRUE(near(harness_->pixel(at(QStringLiteral("confirm_dialog_confirm"), 14, 24)), c.color));
  }
}

// Checks the panel against the measured heights of title and message, so it holds for other fonts.
// The dialog covers the whole screen area, sidebar included, but not the 64 pixels above.
TEST_F(AdminShellTest, ConfirmDialogLayoutAndPixels) {
  state_->set_confirm_message(QStringLiteral("Terminal jetzt neu starten?"));
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  harness_->settle();
  QQuickItem* dialog = item(QStringLiteral("ConfirmDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->mapToScene({0, 0}), QPointF(0, 64));
  EXPECT_EQ(dialog->size(), QSizeF(1024, 536));

  QQuickItem* title = item(QStringLiteral("confirm_dialog_title"));
  QQuickItem* message = item(QStringLiteral("confirm_dialog_message"));
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Bestätigung"));
  EXPECT_EQ(message->property("text").toString(), QStringLiteral("Terminal jetzt neu starten?"));
  const qreal th = std::ceil(title->implicitHeight());
  const qreal mh = std::ceil(message->implicitHeight());
  QQuickItem* panel = item(QStringLiteral("confirm_dialog_panel"));
  // The 160 is padding of 32 at the top and bottom, two gaps of 24 and the button height of 48.
  // The panel's x of 312 is half of 1024 - 400.
  EXPECT_EQ(panel->size(), QSizeF(400, th + mh + 160));
  EXPECT_EQ(panel->mapToItem(dialog, {0, 0}), QPointF(312, (536 - (th + mh + 160)) / 2));
  EXPECT_EQ(title->mapToItem(panel, {0, 0}), QPointF(32, 32));
  EXPECT_EQ(message->mapToItem(panel, {0, 0}), QPointF(32, 56 + th));
  // The button pair is centred: 140, a gap of 16 and 160 make 316, which leaves 42 on either side
  // of the 400 pixel panel and puts the second button at 198.
  EXPECT_EQ(item(QStringLiteral("confirm_dialog_cancel"))->mapToItem(panel, {0, 0}), QPointF(42, 80 + th + mh));
  EXPECT_EQ(item(QStringLiteral("confirm_dialog_confirm"))->mapToItem(panel, {0, 0}), QPointF(198, 80 + th + mh));
  EXPECT_EQ(item(QStringLiteral("confirm_dialog_cancel"))->size(), QSizeF(140, 48));
  EXPECT_EQ(item(QStringLiteral("confirm_dialog_confirm"))->size(), QSizeF(160, 48));

  // The backdrop dims the sidebar and the content; the panel and the cancel body are opaque.
  EXPECT_TRUE(near(harness_->pixel({230, 300}), blend(kDim128, kSidebar)));
  EXPECT_TRUE(near(harness_->pixel({250, 300}), blend(kDim128, kContent)));
  EXPECT_TRUE(near(harness_->pixel(panel->mapToScene({20, 100}).toPoint()), kSidebar));
  EXPECT_TRUE(near(harness_->pixel(at(QStringLiteral("confirm_dialog_cancel"), 10, 24)), kLine));
}

// The two ways out differ. Cancel hides the dialog, then clears the action and calls nothing.
// Confirm hides the dialog and then calls the handler with the action still set, because the
// handler needs it to know what to do.
TEST_F(AdminShellTest, CancelAndConfirmSequences) {
  QStringList calls;
  // Stores the visibility and the action id as they are during the call. Reading them after the
  // click could not show which came first.
  state_->on_action_confirmed([&] {
    calls.append((state_->confirm_visible() ? QStringLiteral("shown|") : QStringLiteral("hidden|")) +
                 state_->confirm_action());
  });
  state_->set_confirm_message(QStringLiteral("Remote Support Tunnel starten?"));
  state_->set_confirm_action(QStringLiteral("start-support"));
  state_->set_confirm_visible(true);
  harness_->settle();
  {
    ChangeRecorder changes(state_);
    harness_->click(centre(QStringLiteral("confirm_dialog_cancel")));
    // The order counts as well as the names: the dialog is hidden first, so the confirm button is
    // not seen changing to the fallback label.
    EXPECT_EQ(changes.entries(), QStringList({"confirm_visible", "confirm_action"}));
  }
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(state_->confirm_action(), QString());
  EXPECT_EQ(state_->confirm_message(), QStringLiteral("Remote Support Tunnel starten?"));
  harness_->settle();
  EXPECT_EQ(item(QStringLiteral("ConfirmDialog")), nullptr);

  // Cancel has emptied the action, so it must be set again before the dialog is opened for the
  // second half.
  state_->set_confirm_action(QStringLiteral("start-support"));
  state_->set_confirm_visible(true);
  harness_->settle();
  harness_->click(centre(QStringLiteral("confirm_dialog_confirm")));
  EXPECT_EQ(calls, QStringList({"hidden|start-support"})) << "hidden before the handler runs, id still there";
  harness_->settle();
  EXPECT_EQ(item(QStringLiteral("ConfirmDialog")), nullptr);
}

// The backdrop dims but does not block. Only the two buttons act for the dialog, and a tap
// elsewhere goes to the sidebar below while the dialog stays open.
TEST_F(AdminShellTest, TapsBesideTheDialogButtonsReachTheScreenBeneath) {
  int exits = 0;
  state_->on_exit_admin([&] { ++exits; });
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  harness_->settle();
  // On the panel, off the buttons: nothing happens, the dialog stays.
  harness_->click(at(QStringLiteral("confirm_dialog_panel"), 200, 20));
  EXPECT_TRUE(state_->confirm_visible());
  // Through the backdrop to a tab button and to Exit.
  harness_->click(centre(tab_button(3)));
  EXPECT_EQ(state_->admin_tab(), 3);
  EXPECT_TRUE(state_->confirm_visible());
  harness_->click(centre(QStringLiteral("admin_exit_button")));
  EXPECT_EQ(exits, 1);
}

TEST_F(AdminShellTest, AnOverlongConfirmLabelIsElidedInsideTheButton) {
  auto* texts = qobject_cast<TranslationGlobal*>(harness_->global(QStringLiteral("TranslationGlobal")));
  // "restart" is the text key behind the label for the "reboot" action, so a long text here
  // reaches the confirm button.
  texts->set_text("restart", "Restart the whole terminal right now please");
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  harness_->settle();
  auto* label =
      item(QStringLiteral("confirm_dialog_confirm"))->findChild<QQuickItem*>(QStringLiteral("pill_button_label"));
  ASSERT_NE(label, nullptr);
  // The button is 160 wide with padding of 16 on both sides, which leaves 128 for a label without
  // an icon.
  EXPECT_EQ(label->width(), 128);
  EXPECT_EQ(label->mapToItem(item(QStringLiteral("confirm_dialog_confirm")), {0, 0}).x(), 16);
  EXPECT_TRUE(label->property("truncated").toBool());
}

// ---- Admin PIN change dialog ----

class PinDialogTest : public AdminShellTest {
 protected:
  // Input, error and changed flag are reset before the dialog is made visible, so it is built
  // without an error or success row. It can be called again in the same test after a close.
  void open() {
    state_->set_admin_pin_input({});
    state_->set_admin_pin_error({});
    state_->set_admin_pin_changed(false);
    state_->set_admin_pin_dialog_visible(true);
    harness_->settle();
    // Closing the dialog destroys its items, so the pointer has to be fetched anew at each
    // opening. `key` uses it and must not be called before `open`.
    keypad_ = item(QStringLiteral("admin_pin_dialog_keypad"));
    ASSERT_NE(keypad_, nullptr);
  }
  // Key n (0 to 11, reading order) of the dialog's keypad.
  QPoint key(int n) const {
    for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
      auto* it = qobject_cast<QQuickItem*>(found);
      // Another keypad may carry the same key names, so the match must lie inside this dialog's
      // keypad. The keypad's 344 pixels are four rows of 80 with gaps of 8, which makes 40 the
      // middle of a key's height.
      if (keypad_->isAncestorOf(it)) return it->mapToScene({40, 40}).toPoint();
    }
    // A function that returns a value cannot use the fatal `ASSERT` macros, so the failure is
    // recorded and an empty point is returned.
    ADD_FAILURE() << "no key " << n;
    return {};
  }
  // Digits 1 to 9 fill the keys 0 to 8 and 0 sits in the middle of the last row. Digit 5 is key 4
  // and digit 0 is key 10; key 9 clears and key 11 saves.
  QPoint digit(int d) const { return key(d == 0 ? 10 : d - 1); }
  qreal panel_height() const { return item(QStringLiteral("admin_pin_dialog_panel"))->height(); }

  QQuickItem* keypad_ = nullptr;
};

// The dialog limits the input to six digits but does not judge it. Saving hands the text on
// whatever its length, so checking it is the handler's task. The clear key empties the whole input
// and removes the error with it.
TEST_F(PinDialogTest, DigitsAppendUpToSixDeleteClearsAll) {
  open();
  QStringList saved;
  state_->on_change_admin_pin([&](const QString& pin) { saved.append(pin); });
  for (const int d : {1, 2, 3, 4, 5, 6, 7}) harness_->click(digit(d));
  EXPECT_EQ(state_->admin_pin_input(), QStringLiteral("123456"));
  EXPECT_EQ(item(QStringLiteral("admin_pin_dialog_dots"))->property("pin_length").toInt(), 6);
  EXPECT_EQ(state_->admin_pin_error(), QString()) << "a seventh digit is dropped silently";

  harness_->click(key(11));
  EXPECT_EQ(saved, QStringList({"123456"}));

  state_->set_admin_pin_error(QStringLiteral("PIN muss genau 6 Ziffern haben"));
  harness_->click(key(9));
  EXPECT_EQ(state_->admin_pin_input(), QString());
  EXPECT_EQ(state_->admin_pin_error(), QString());

  // Saving with fewer digits or none passes them on as they are.
  harness_->click(key(11));
  harness_->click(digit(0));
  harness_->click(key(11));
  // Saving does not empty the input by itself: the empty entry comes from the clear key, and "0"
  // from the one digit typed after it.
  EXPECT_EQ(saved, QStringList({"123456", "", "0"}));
}

TEST_F(PinDialogTest, ErrorRowComesWithTheErrorAndStaysWhileTyping) {
  open();
  // The height without an error is kept so that the growth can be measured. It must be above 0 and
  // below 36, since the row replaces the hint and does not add its full height.
  const qreal plain = panel_height();
  EXPECT_EQ(item(QStringLiteral("AdminPinChangeErrorRow")), nullptr);
  EXPECT_EQ(item(QStringLiteral("AdminPinChangeSuccessRow")), nullptr);

  harness_->click(digit(4));
  state_->set_admin_pin_error(QStringLiteral("PIN muss genau 6 Ziffern haben"));
  harness_->settle();
  QQuickItem* row = item(QStringLiteral("AdminPinChangeErrorRow"));
  ASSERT_NE(row, nullptr);
  // The row stands in the hint's place: the panel grows only by what the row is higher.
  EXPECT_EQ(item(QStringLiteral("admin_pin_dialog_hint")), nullptr);
  EXPECT_GT(panel_height(), plain);
  EXPECT_LT(panel_height(), plain + 36);
  EXPECT_EQ(row->size(), QSizeF(352, 36));
  EXPECT_TRUE(near(harness_->pixel(row->mapToScene({4, 30}).toPoint()), kRed));
  auto* label = row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_label"));
  auto* icon = row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_icon"));
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("PIN muss genau 6 Ziffern haben"));
  EXPECT_EQ(icon->property("name").toString(), QStringLiteral("close"));
  // Icon and label are centred as one group; the icon sits at the bar's top edge.
  const qreal group = 18 + 8 + std::ceil(label->implicitWidth());
  // The 320 is the row's 352 less 16 of padding on both sides. With a label of 200 the group is
  // 226, and the icon starts at 16 + 47 = 63.
  EXPECT_EQ(icon->x(), 16 + (320 - group) / 2);
  EXPECT_EQ(icon->y(), 0);
  EXPECT_EQ(label->x(), icon->x() + 26);
  // The dots and the keypad moved down below the row.
  const QQuickItem* dots = item(QStringLiteral("admin_pin_dialog_dots"));
  QQuickItem* panel = item(QStringLiteral("admin_pin_dialog_panel"));
  const qreal row_y = row->mapToItem(panel, {0, 0}).y();
  EXPECT_EQ(row->mapToItem(panel, {0, 0}).x(), 24);
  // The dots follow 8 below the 36 pixel row, and the keypad starts 34 below the dots. Both are
  // measured from the row, so they show that the lower part moves as a whole.
  EXPECT_EQ(dots->y(), row_y + 36 + 8);
  EXPECT_EQ(keypad_->y(), dots->y() + 34);

  // The keys have moved since the first digit. `digit` works out the position at each call, so
  // this tap still lands on the 5, and the 4 typed before the error is kept.
  harness_->click(digit(5));
  EXPECT_EQ(state_->admin_pin_input(), QStringLiteral("45"));
  EXPECT_NE(item(QStringLiteral("AdminPinChangeErrorRow")), nullptr);

  // A single space is still an error text; only the empty string hides the row.
  state_->set_admin_pin_error(QStringLiteral(" "));
  harness_->settle();
  EXPECT_NE(item(QStringLiteral("AdminPinChangeErrorRow")), nullptr);

  // Too wide to centre: the icon starts at the padding and the label runs on.
  state_->set_admin_pin_error(QStringLiteral("Speichern fehlgeschlagen: Failed to write configuration file at /etc/x"));
  harness_->settle();
  // Looked up again after the text change instead of trusting the earlier pointer, since the row
  // may have been built anew.
  row = item(QStringLiteral("AdminPinChangeErrorRow"));
  EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_icon"))->x(), 16);
  EXPECT_EQ(row->size(), QSizeF(352, 36));
}

TEST_F(PinDialogTest, SuccessRowShowsWhileTheChangedFlagIsSet) {
  open();
  // The program raises this flag, not the dialog. The row comes from the flag alone; nothing has
  // been typed or saved here.
  state_->set_admin_pin_changed(true);
  harness_->settle();
  QQuickItem* row = item(QStringLiteral("AdminPinChangeSuccessRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_label"))->property("text").toString(),
            QStringLiteral("Admin-PIN geändert!"));
  EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("icon_label_row_icon"))->property("name").toString(),
            QStringLiteral("check"));
  EXPECT_TRUE(near(harness_->pixel(row->mapToScene({4, 30}).toPoint()), kGreen));
}

// Cancel writes exactly three values, the visibility first. The changed flag is not among them, so
// whoever opens the dialog has to reset it, as `open` does here.
TEST_F(PinDialogTest, CancelClosesAndClearsAndReopeningIsFresh) {
  open();
  harness_->click(digit(1));
  harness_->click(digit(2));
  state_->set_admin_pin_error(QStringLiteral("x"));
  state_->set_admin_pin_changed(true);
  harness_->settle();
  {
    // Its scope ends right after the check, so the later writes of `open` are not recorded.
    ChangeRecorder changes(state_);
    harness_->click(centre(QStringLiteral("admin_pin_dialog_cancel")));
    EXPECT_EQ(changes.entries(), QStringList({"admin_pin_dialog_visible", "admin_pin_input", "admin_pin_error"}));
  }
  EXPECT_TRUE(state_->admin_pin_changed()) << "cancel leaves the changed flag alone";
  harness_->settle();
  EXPECT_EQ(item(QStringLiteral("AdminPinChangeDialog")), nullptr);
  open();
  EXPECT_EQ(item(QStringLiteral("admin_pin_dialog_dots"))->property("pin_length").toInt(), 0);
  EXPECT_EQ(item(QStringLiteral("AdminPinChangeErrorRow")), nullptr);
}

// Checks the normal state, with the hint and without an error or success row. Title and hint are
// measured and everything else is a fixed distance from them.
TEST_F(PinDialogTest, LayoutPixelsAndTapsThrough) {
  open();
  QQuickItem* dialog = item(QStringLiteral("AdminPinChangeDialog"));
  QQuickItem* panel = item(QStringLiteral("admin_pin_dialog_panel"));
  QQuickItem* title = item(QStringLiteral("admin_pin_dialog_title"));
  QQuickItem* hint = item(QStringLiteral("admin_pin_dialog_hint"));
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Admin-PIN ändern"));
  EXPECT_EQ(hint->property("text").toString(), QStringLiteral("6-stellige PIN für Admin-Zugang"));
  const qreal t = std::ceil(title->implicitHeight());
  const qreal h = std::ceil(hint->implicitHeight());
  EXPECT_EQ(dialog->mapToScene({0, 0}), QPointF(0, 64));
  // Tighter gaps and keys 8 apart keep the panel inside the 536 px screen area, centred.
  EXPECT_EQ(panel->height(), 466 + t + h);
  EXPECT_EQ(panel->mapToItem(dialog, {0, 0}), QPointF(312, (536 - panel->height()) / 2));
  EXPECT_EQ(title->mapToItem(panel, {0, 0}), QPointF(24, 10));
  EXPECT_EQ(hint->mapToItem(panel, {0, 0}), QPointF(24, 16 + t));
  EXPECT_EQ(item(QStringLiteral("admin_pin_dialog_dots"))->mapToItem(panel, {0, 0}), QPointF(24, 24 + t + h));
  EXPECT_EQ(keypad_->mapToItem(panel, {0, 0}), QPointF(24, 58 + t + h));
  EXPECT_EQ(keypad_->size(), QSizeF(352, 344));
  EXPECT_EQ(item(QStringLiteral("admin_pin_dialog_cancel"))->mapToItem(panel, {0, 0}), QPointF(120, 410 + t + h));

  EXPECT_TRUE(near(harness_->pixel({100, 500}), blend(kDim204, kSidebar)));
  // At x 250 the point lies in the content area but left of the panel, which starts at 312, so it
  // shows the backdrop over the content colour.
  EXPECT_TRUE(near(harness_->pixel({250, 300}), blend(kDim204, kContent)));
  EXPECT_TRUE(near(harness_->pixel(panel->mapToScene({10, 200}).toPoint()), kSidebar));

  // The sidebar stays operable through the backdrop; the dialog stays open over the new tab.
  harness_->click(centre(tab_button(2)));
  EXPECT_EQ(state_->admin_tab(), 2);
  harness_->click(panel->mapToScene({10, 200}).toPoint());
  EXPECT_TRUE(state_->admin_pin_dialog_visible());
  harness_->settle();
  EXPECT_NE(item(QStringLiteral("AdminPinChangeDialog")), nullptr);
}

// The error row makes the panel taller and moves cancel down, so the button is checked against the
// window in both layouts and then really tapped with each kind of pointer.
TEST_F(PinDialogTest, CancelIsInsideTheWindowWithAndWithoutTheErrorRowAndATapClosesTheDialog) {
  for (const bool error : {false, true}) {
    for (const Harness::Pointer by : testing::kEveryPointer) {
      SCOPED_TRACE(std::string(error ? "with" : "without") + " the error row, by " + testing::pointer_name(by));
      // The mouse of a round before rests where this round's cancel button shows: a button under a
      // resting mouse is drawn hovered as soon as Qt checks the hover again, a frame or so later, so
      // whether the check below saw the plain colour depended on the machine's pace.
      harness_->move({4, 596});
      open();
      harness_->click(digit(4), by);
      if (error) state_->set_admin_pin_error(QStringLiteral("PIN muss genau 6 Ziffern haben"));
      harness_->settle();
      QQuickItem* cancel = item(QStringLiteral("admin_pin_dialog_cancel"));
      ASSERT_NE(cancel, nullptr);
      // The button's rounded body reaches 4 beyond its 48 px slot.
      const QRectF body(cancel->mapToScene({0, -4}), QSizeF(cancel->width(), cancel->height() + 8));
      // The rectangle is the screen area from y 64 to 600. The overhang of the pill has to fit as
      // well, not just its slot.
      EXPECT_TRUE(QRectF(0, 64, 1024, 536).contains(body)) << body.y() << " to " << body.bottom();
      // Sampled 44 down the 48 pixel slot, close to the lower edge, because a button cut off at
      // the bottom would lose this part first.
      EXPECT_TRUE(near(harness_->pixel(cancel->mapToScene({80, 44}).toPoint()), kLine)) << "drawn, not cut off";
      QTest::qWait(450);
      harness_->click(cancel->mapToScene({80, 24}).toPoint(), by);
      EXPECT_FALSE(state_->admin_pin_dialog_visible());
      EXPECT_EQ(state_->admin_pin_input(), QString());
      harness_->settle();
      QTest::qWait(450);
    }
  }
}

// The PIN dialog has to cover the confirm dialog. Among items of equal `z`, `childItems` lists the
// later ones on top, so a higher index means a layer nearer the viewer.
TEST_F(PinDialogTest, BothDialogsStackThePinDialogOnTop) {
  state_->set_confirm_visible(true);
  open();
  const QList<QQuickItem*> layers = item(QStringLiteral("AdminScreen"))->childItems();
  const auto index = [&](const char* name) {
    for (int i = 0; i < layers.size(); ++i) {
      // Searches for the layer that contains the dialog, because the dialog itself need not be a
      // direct child of the screen.
      if (layers[i]->isAncestorOf(item(QString::fromLatin1(name)))) return i;
    }
    return -1;
  };
  EXPECT_LT(index("ConfirmDialog"), index("AdminPinChangeDialog"));
  // The dims are applied from the bottom up: the confirm dialog's 128 first, then the PIN dialog's
  // 204. The sidebar's red part goes from 30 to about 15 and then to about 3, which shows that
  // both backdrops are drawn.
  EXPECT_TRUE(near(harness_->pixel({230, 300}), blend(kDim204, blend(kDim128, kSidebar)), 3));
}

}  // namespace
}  // namespace ui
