// Touches as a touch screen sends them, every contact with touch point id 0, and with a new id per
// contact, besides the mouse: where a tap lands on one control with another tappable element beneath
// it, the next tap still reaches only what lies under it.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace ui {
namespace {

using testing::Harness;
using Pointer = testing::Harness::Pointer;

// Opens dialogs by writing to AppState, taps them through the harness with each pointer kind, and
// reads AppState back to see what the taps did. SetUp hooks seven callbacks that append their name
// to invoked_, so an empty list shows that a tap raised none of them. Controls are looked up by
// object name and tapped at scene positions. Each round opens, settles, taps, settles, compares
// and then resets what it changed, with a wait before the next round so that taps of two rounds do
// not pair up.
class DeviceTouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    // A fatal failure here leaves SetUp before state_ is assigned, and gtest then skips the test
    // body, so no test runs with a null state_.
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    state_->on_action_confirmed([this] { invoked_.append(QStringLiteral("action_confirmed")); });
    state_->on_exit_admin([this] { invoked_.append(QStringLiteral("exit_admin")); });
    state_->on_request_reboot([this] { invoked_.append(QStringLiteral("request_reboot")); });
    state_->on_start_system_update([this] { invoked_.append(QStringLiteral("start_system_update")); });
    state_->on_request_shutdown([this] { invoked_.append(QStringLiteral("request_shutdown")); });
    state_->on_wifi_scan([this] { invoked_.append(QStringLiteral("wifi_scan")); });
    // The new PIN is dropped, because only the fact of the call matters to these tests.
    state_->on_change_admin_pin([this](const QString&) { invoked_.append(QStringLiteral("change_admin_pin")); });
  }

  // The result is null both when nothing has this name and when the object found is not a visual
  // item.
  QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(harness_->find(name)); }

  // Key `n` (0-11, row by row) of the keypad inside `owner`.
  QQuickItem* key(const QString& owner, int n) const {
    QQuickItem* parent = item(owner);
    if (parent == nullptr) return nullptr;
    for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
      // Keys of different keypads can share an object name, so the right one is picked by
      // ancestry: key("pin_login_panel", 0) is the keypad_key_0 that lies inside that panel.
      auto* it = qobject_cast<QQuickItem*>(found);
      if (parent->isAncestorOf(it)) return it;
    }
    return nullptr;
  }

  // The item must not be null. The position is rounded to whole pixels.
  static QPoint centre(QQuickItem* it) { return it->mapToScene({it->width() / 2, it->height() / 2}).toPoint(); }

  // Long enough that no two rounds make one double click.
  void pause() {
    harness_->settle();
    // 450 ms is longer than Qt's default double click interval of 400 ms.
    QTest::qWait(450);
  }

  // Owns the UI that state_ points into, so state_ must not be used once this is reset.
  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  // Names stand in call order and repeat if a callback is raised twice.
  QStringList invoked_;
};

TEST_F(DeviceTouchTest, FourTapsOnOneAt150MsGiveFourDigitsOnEveryPinPad) {
  // What differs between the pads. The function close must also empty the typed PIN, or the next
  // pointer's round would start with "1111" already there.
  struct Pad {
    const char* name;
    const char* owner;
    std::function<void(AppState&)> open;
    std::function<QString(AppState&)> typed;
    std::function<void(AppState&)> close;
  };
  const Pad pads[] = {
      {"employee PIN screen", "PinScreen", [](AppState& s) { s.set_current_screen(Screen::pin); },
       [](AppState& s) { return s.pin_input(); },
       [](AppState& s) {
         s.set_pin_input({});
         s.set_current_screen(Screen::idle);
       }},
      {"admin PIN login", "pin_login_panel", [](AppState& s) { s.set_admin_login_visible(true); },
       [](AppState& s) { return s.admin_login_pin(); },
       [](AppState& s) {
         s.set_admin_login_pin({});
         s.set_admin_login_visible(false);
       }},
      {"admin-PIN dialog", "admin_pin_dialog_panel",
       [](AppState& s) {
         s.set_current_screen(Screen::admin);
         s.set_admin_pin_dialog_visible(true);
       },
       [](AppState& s) { return s.admin_pin_input(); },
       [](AppState& s) {
         s.set_admin_pin_input({});
         s.set_admin_pin_dialog_visible(false);
         s.set_current_screen(Screen::idle);
       }},
  };
  for (const Pad& pad : pads) {
    for (const Pointer by : testing::kEveryPointer) {
      SCOPED_TRACE(std::string(pad.name) + " by " + testing::pointer_name(by));
      pad.open(*state_);
      harness_->settle();
      // Looked up anew in each round, after settling, so that no key pointer outlives the opening
      // it came from.
      QQuickItem* one = key(QString::fromLatin1(pad.owner), 0);
      ASSERT_NE(one, nullptr);
      for (int i = 0; i < 4; ++i) {
        // 150 ms is well within a double click, so successive taps may arrive as one. Each must
        // still count as a digit of its own.
        if (i > 0) QTest::qWait(150);
        harness_->click(centre(one), by);
      }
      harness_->settle();
      // Key 0 types "1". A swallowed tap would leave "111", and one counted twice would give five
      // digits.
      EXPECT_EQ(pad.typed(*state_), QStringLiteral("1111"));
      pad.close(*state_);
      pause();
    }
  }
  // The list is not cleared between rounds, so one check covers all pads and pointers.
  EXPECT_EQ(invoked_, QStringList());
}

// The admin screen lies beneath each modal. A tap on the panel comes first, so that its release
// passes over the backdrop; the backdrop is then tapped where the sidebar's Exit lies beneath.
TEST_F(DeviceTouchTest, EveryBackdropClosesWhatItsModalSaysAndReachesNothingBeneath) {
  // The field closes says whether a tap on the backdrop must dismiss the modal. WiFi and update
  // appear twice with the same panel, because a scan or an update in progress must keep them open.
  struct Modal {
    const char* name;
    const char* panel;
    std::function<void(AppState&)> open;
    std::function<bool(AppState&)> shown;
    bool closes;
  };
  const Modal modals[] = {
      {"PIN login", "pin_login_panel", [](AppState& s) { s.set_admin_login_visible(true); },
       [](AppState& s) { return s.admin_login_visible(); }, true},
      {"WiFi list", "wifi_panel",
       [](AppState& s) {
         s.set_wifi_state(WifiState::network_list);
         s.set_wifi_modal_visible(true);
       },
       [](AppState& s) { return s.wifi_modal_visible(); }, true},
      {"WiFi scanning", "wifi_panel",
       [](AppState& s) {
         s.set_wifi_state(WifiState::scanning);
         s.set_wifi_modal_visible(true);
       },
       [](AppState& s) { return s.wifi_modal_visible(); }, false},
      {"finished update", "update_panel",
       [](AppState& s) {
         s.set_update_running(false);
         s.set_update_modal_visible(true);
       },
       [](AppState& s) { return s.update_modal_visible(); }, true},
      {"running update", "update_panel",
       [](AppState& s) {
         s.set_update_running(true);
         s.set_update_modal_visible(true);
       },
       [](AppState& s) { return s.update_modal_visible(); }, false},
  };
  state_->set_admin_tab(0);
  state_->set_current_screen(Screen::admin);
  harness_->settle();
  QQuickItem* exit = item(QStringLiteral("admin_exit_button"));
  ASSERT_NE(exit, nullptr);
  // Taken once, since the admin screen stays in place beneath every modal.
  const QPoint over_exit = centre(exit);
  for (const Modal& modal : modals) {
    for (const Pointer by : testing::kEveryPointer) {
      SCOPED_TRACE(std::string(modal.name) + " by " + testing::pointer_name(by));
      modal.open(*state_);
      harness_->settle();
      QQuickItem* panel = item(QString::fromLatin1(modal.panel));
      ASSERT_NE(panel, nullptr);
      // If the panel covered this point, the second tap would hit the panel and say nothing about
      // the backdrop.
      ASSERT_FALSE(QRectF(panel->mapToScene({0, 0}), panel->size()).contains(over_exit));
      // Halfway across and 8 px below the panel's top edge.
      harness_->click(panel->mapToScene({panel->width() / 2, 8}).toPoint(), by);
      pause();
      harness_->click(over_exit, by);
      harness_->settle();
      // The WiFi list has closes true, so shown must be false; while scanning it is the other way
      // round.
      EXPECT_EQ(modal.shown(*state_), !modal.closes);
      EXPECT_EQ(state_->current_screen(), static_cast<int>(Screen::admin)) << "the admin area is left";
      EXPECT_EQ(invoked_, QStringList());
      // Cleared so that a failure in one round is not reported again in the following ones.
      invoked_.clear();
      // All three are hidden whichever was opened, as the modals with closes false are still
      // showing.
      state_->set_admin_login_visible(false);
      state_->set_wifi_modal_visible(false);
      state_->set_update_modal_visible(false);
      pause();
    }
  }
}

// Every key of the admin-PIN dialog, then at once a tap just beside it on the panel, with the
// question before a restart waiting beneath the dialog.
TEST_F(DeviceTouchTest, AKeyOfThePinDialogThenATapBesideItLeaveAWaitingRestartAlone) {
  state_->set_current_screen(Screen::admin);
  state_->set_confirm_message(QStringLiteral("Neu starten?"));
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  state_->set_admin_pin_dialog_visible(true);
  harness_->settle();
  for (const Pointer by : testing::kEveryPointer) {
    for (int n = 0; n < 12; ++n) {
      if (n == 11) continue;  // confirm would save the typed PIN
      SCOPED_TRACE(std::string("key ") + std::to_string(n) + " by " + testing::pointer_name(by));
      QQuickItem* k = key(QStringLiteral("admin_pin_dialog_panel"), n);
      ASSERT_NE(k, nullptr);
      // Columns are n % 3, so keys 2, 5 and 8 are in the last one. They get the second tap 4 px to
      // their left, the others 4 px to their right: key 4 has 4 % 3 = 1 and is tapped at width +
      // 4.
      const bool last_column = n % 3 == 2;
      harness_->click(centre(k), by);
      harness_->click(k->mapToScene({last_column ? -4.0 : k->width() + 4, k->height() / 2}).toPoint(), by);
      harness_->settle();
      // The question must be neither answered nor dismissed: still visible, same action, no
      // callback.
      EXPECT_TRUE(state_->confirm_visible());
      EXPECT_EQ(state_->confirm_action(), QStringLiteral("reboot"));
      EXPECT_EQ(invoked_, QStringList());
      invoked_.clear();
      // Emptied after each key so that digits do not pile up over the rounds.
      state_->set_admin_pin_input({});
      QTest::qWait(450);
    }
  }
}

}  // namespace
}  // namespace ui
