// The panels of dialogs and modals keep their taps: a tap, single or double, by finger or mouse, on
// any point of a panel that is no button or key reaches nothing beneath it.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace ui {
namespace {

using testing::ChangeRecorder;
using testing::Harness;
using Pointer = testing::Harness::Pointer;

class ModalPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    // The admin screen lies beneath; every callback it or a dialog could invoke is noted.
    state_->set_admin_tab(0);
    state_->set_current_screen(Screen::admin);
    state_->on_action_confirmed([this] { invoked_.append(QStringLiteral("action_confirmed")); });
    state_->on_exit_admin([this] { invoked_.append(QStringLiteral("exit_admin")); });
    state_->on_request_reboot([this] { invoked_.append(QStringLiteral("request_reboot")); });
    state_->on_start_system_update([this] { invoked_.append(QStringLiteral("start_system_update")); });
    harness_->settle();
  }

  QQuickItem* item(const char* name) const {
    return qobject_cast<QQuickItem*>(harness_->find(QString::fromLatin1(name)));
  }

  // The scene rectangles of the touch areas (every tappable element has one) inside `panel` other than the panel's own.
  static std::vector<QRectF> controls(QQuickItem* panel, QQuickItem* own) {
    std::vector<QRectF> found;
    const QList<QQuickItem*> children = panel->childItems();
    std::vector<QQuickItem*> pending(children.begin(), children.end());
    while (!pending.empty()) {
      QQuickItem* it = pending.back();
      pending.pop_back();
      if (it != own && QString::fromLatin1(it->metaObject()->className()).startsWith(QLatin1StringView("TouchArea"))) {
        found.emplace_back(it->mapToScene({0, 0}), it->size());
      }
      for (QQuickItem* child : it->childItems()) pending.push_back(child);
    }
    return found;
  }

  // Taps every point of a 16 px grid over the panel that no control covers: twice by finger (the
  // second a double tap) with either kind of touch point ids, and once by mouse. Returns how many
  // points were tapped.
  int tap_everywhere(QQuickItem* panel, QQuickItem* own) {
    // The panel as drawn, once its content has settled.
    harness_->grab();
    const std::vector<QRectF> keep_off = controls(panel, own);
    int tapped = 0;
    for (int y = 2; y < panel->height() - 1; y += 16) {
      for (int x = 2; x < panel->width() - 1; x += 16) {
        const QPointF at = panel->mapToScene({static_cast<qreal>(x), static_cast<qreal>(y)});
        bool on_control = false;
        for (const QRectF& rect : keep_off) on_control = on_control || rect.adjusted(-2, -2, 2, 2).contains(at);
        if (on_control || at.y() >= 600) continue;
        for (const Pointer by : testing::kEveryTouch) {
          harness_->click(at.toPoint(), by);
          harness_->click(at.toPoint(), by);
        }
        harness_->click(at.toPoint(), Pointer::mouse);
        ++tapped;
      }
    }
    harness_->settle();
    return tapped;
  }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  QStringList invoked_;
};

TEST_F(ModalPanelsTest, ThePinDialogPanelKeepsItsTapsFromAPendingRestart) {
  state_->set_confirm_message(QStringLiteral("Neu starten?"));
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  state_->set_admin_pin_dialog_visible(true);
  harness_->settle();
  QQuickItem* panel = item("admin_pin_dialog_panel");
  ASSERT_NE(panel, nullptr);

  // A tap on key "6", then at once one just beside it.
  QQuickItem* six = nullptr;
  for (QObject* found : harness_->find_all(QStringLiteral("keypad_key_5"))) {
    auto* key = qobject_cast<QQuickItem*>(found);
    if (panel->isAncestorOf(key)) six = key;
  }
  ASSERT_NE(six, nullptr);
  ChangeRecorder changes(state_);
  harness_->click(six->mapToScene({76, 40}).toPoint(), Pointer::touch);
  harness_->click(six->mapToScene({84, 40}).toPoint(), Pointer::touch);
  EXPECT_EQ(state_->admin_pin_input(), QStringLiteral("6"));

  EXPECT_GT(tap_everywhere(panel, item("admin_pin_dialog_panel_area")), 100);
  EXPECT_EQ(invoked_, QStringList());
  EXPECT_TRUE(state_->confirm_visible());
  EXPECT_EQ(state_->confirm_action(), QStringLiteral("reboot"));
  EXPECT_EQ(changes.entries(), QStringList({"admin_pin_input"}));
}

TEST_F(ModalPanelsTest, TheConfirmDialogPanelKeepsItsTaps) {
  state_->set_confirm_message(QStringLiteral("Neu starten?"));
  state_->set_confirm_action(QStringLiteral("reboot"));
  state_->set_confirm_visible(true);
  harness_->settle();
  ChangeRecorder changes(state_);
  QQuickItem* panel = item("confirm_dialog_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_GT(tap_everywhere(panel, item("confirm_dialog_panel_area")), 100);
  EXPECT_EQ(invoked_, QStringList());
  EXPECT_EQ(changes.entries(), QStringList());
}

TEST_F(ModalPanelsTest, ThePinLoginModalPanelKeepsItsTaps) {
  state_->set_admin_login_visible(true);
  harness_->settle();
  ChangeRecorder changes(state_);
  QQuickItem* panel = item("pin_login_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_GT(tap_everywhere(panel, item("pin_login_panel_area")), 100);
  EXPECT_EQ(invoked_, QStringList());
  EXPECT_EQ(changes.entries(), QStringList());
}

TEST_F(ModalPanelsTest, TheWifiModalPanelKeepsItsTaps) {
  state_->set_wifi_state(WifiState::network_list);
  state_->set_wifi_modal_visible(true);
  harness_->settle();
  ChangeRecorder changes(state_);
  QQuickItem* panel = item("wifi_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_GT(tap_everywhere(panel, item("wifi_panel_area")), 20);
  EXPECT_EQ(invoked_, QStringList());
  EXPECT_EQ(changes.entries(), QStringList());
}

TEST_F(ModalPanelsTest, TheUpdateModalPanelKeepsItsTaps) {
  state_->set_update_log(QStringLiteral("$ apt-get update\n"));
  state_->set_update_running(false);
  state_->set_update_failed(true);
  state_->set_update_modal_visible(true);
  harness_->settle();
  ChangeRecorder changes(state_);
  QQuickItem* panel = item("update_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_GT(tap_everywhere(panel, item("update_panel_area")), 100);
  EXPECT_EQ(invoked_, QStringList());
  EXPECT_EQ(changes.entries(), QStringList());
}

}  // namespace
}  // namespace ui
