// Right after the window is made, every global holds exactly its defaults, and a write notifies only
// when it changes the value.
#include <gtest/gtest.h>
#include <QColor>
#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/app_state.h"
#include "ui/keyboard_global.h"
#include "ui/main_window.h"
#include "ui/palette.h"
#include "ui/translation_global.h"
#include "ui/widget_style.h"

namespace ui {
namespace {

// QML constructs a singleton itself whenever it can; only the window may make the globals.
static_assert(!std::is_default_constructible_v<AppState>);
static_assert(!std::is_default_constructible_v<Palette>);
static_assert(!std::is_default_constructible_v<TranslationGlobal>);
static_assert(!std::is_default_constructible_v<KeyboardGlobal>);
static_assert(!std::is_default_constructible_v<WidgetStyle>);

// A property name as the meta-object knows it and the value it must hold before anything writes to
// it. The tables let one helper check classes with different properties.
struct Default {
  const char* property;
  QVariant value;
};

// The enumeration properties appear as plain integers, since that is how they are stored.
// wifi_networks has no row because its value is a pointer created at run time; the AppState test
// passes that name separately and checks the list itself.
const std::vector<Default> kAppStateDefaults = {
    {"current_screen", 0},
    {"auth_method", 0},
    {"user_name", QString()},
    {"work_state", QString()},
    {"work_time", QString()},
    {"clock_action", 0},
    {"success_message", QString()},
    {"error_message", QString()},
    {"pin_input", QString()},
    {"clock_time", QStringLiteral("00:00")},
    {"clock_date", QStringLiteral("01.01.2024")},
    {"system_config_path", QStringLiteral("/etc/velko-time-terminal/config.toml")},
    {"local_config_path", QStringLiteral("./config.toml")},
    {"nfc_available", false},
    {"fingerprint_available", false},
    {"pin_available", true},
    {"wifi_connected", false},
    {"server_online", false},
    {"system_online", false},
    {"fingerprint_enroll_step", 0},
    {"nfc_enroll_step", 0},
    {"nfc_enroll_message", QString()},
    {"admin_mode", false},
    {"admin_login_visible", false},
    {"admin_login_pin", QString()},
    {"admin_login_message", QString()},
    {"admin_tab", 0},
    {"admin_terminal_id", QString()},
    {"admin_terminal_name", QString()},
    {"admin_company", QString()},
    {"app_version", QString()},
    {"last_sync_text", QString()},
    {"admin_cached_users", 0},
    {"admin_pending_entries", 0},
    {"current_language", QStringLiteral("de")},
    {"language_changed", false},
    {"admin_public_ip", QString()},
    {"admin_lan_ip", QString()},
    {"admin_wifi_ssid", QString()},
    {"admin_pin_enabled", true},
    {"admin_nfc_enabled", true},
    {"admin_fingerprint_enabled", true},
    {"admin_pin_dialog_visible", false},
    {"admin_pin_input", QString()},
    {"admin_pin_error", QString()},
    {"admin_pin_changed", false},
    {"confirm_action", QString()},
    {"confirm_message", QString()},
    {"confirm_visible", false},
    {"support_configured", false},
    {"support_key_registered", false},
    {"support_registering", false},
    {"support_state", 0},
    {"support_vps_host", QString()},
    {"support_tunnel_port", 0},
    {"support_message", QString()},
    {"update_modal_visible", false},
    {"update_running", false},
    {"update_log", QString()},
    {"update_reboot_required", false},
    {"update_failed", false},
    {"wifi_modal_visible", false},
    {"wifi_state", 0},
    {"wifi_selected_ssid", QString()},
    {"wifi_password", QString()},
    {"wifi_selected_secured", false},
    {"wifi_message", QString()},
};

// QColor ignores the alpha bits of a plain RGB number and makes the colour opaque, so six
// hexadecimal digits are enough here.
const std::vector<Default> kPaletteDefaults = {
    {"background", QColor(0x0f172a)},   {"border", QColor(0x334155)},         {"border_light", QColor(0x475569)},
    {"danger", QColor(0xef4444)},       {"danger_dark", QColor(0x7f1d1d)},    {"primary", QColor(0x3b82f6)},
    {"primary_dark", QColor(0x2563eb)}, {"primary_subtle", QColor(0x1e3a5f)}, {"success", QColor(0x22c55e)},
    {"success_dark", QColor(0x14532d)}, {"surface", QColor(0x1e293b)},        {"surface_light", QColor(0x334155)},
    {"text_muted", QColor(0x64748b)},   {"text_primary", QColor(0xf1f5f9)},   {"text_secondary", QColor(0x94a3b8)},
    {"warning", QColor(0xeab308)},      {"warning_dark", QColor(0x713f12)},
};

const std::vector<Default> kKeyboardDefaults = {{"shift_active", false}, {"symbol_mode", false}};

// The names of the properties a class declares itself (not those of QObject).
std::set<std::string> own_properties(const QObject& object) {
  std::set<std::string> names;
  const QMetaObject* meta = object.metaObject();
  // propertyOffset() is the index of the first property the class declares itself; the lower
  // indices belong to its base classes.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    names.insert(meta->property(i).name());
  }
  return names;
}

// Checks the object and the table against each other in both directions. Each row must match a
// property, and each property must have a row or be named in extra, so a property added to a class
// fails here until its default is written down. Names in extra are not checked for their value.
void expect_defaults(const QObject& object, const std::vector<Default>& table, std::set<std::string> extra = {}) {
  std::set<std::string> listed = std::move(extra);
  for (const Default& row : table) {
    listed.insert(row.property);
    const QVariant actual = object.property(row.property);
    // QObject::property returns an invalid QVariant for an unknown name, so a misspelt row is
    // reported as such and not as a wrong value. The assertion leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(actual.isValid()) << "no property " << row.property;
    EXPECT_EQ(actual, row.value) << row.property << " is " << actual.toString().toStdString();
  }
  EXPECT_EQ(own_properties(object), listed) << "the table must list every property";
}

class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // create() yields either a window or an error, so the value may be taken only after ok().
    // Every test makes its own window, which lets the tests below change the globals without
    // restoring them.
    auto created = MainWindow::create();
    ASSERT_TRUE(created.ok()) << created.error().report();
    window_ = std::move(created).value();
  }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(GlobalsTest, AppStateHoldsItsDefaults) {
  const AppState& state = *window_->app_state_global();
  expect_defaults(state, kAppStateDefaults, {"wifi_networks"});
  // Before the first scan there is already a list, and it is empty. The count is read through the
  // pointer, so the null check has to be fatal.
  ASSERT_NE(state.wifi_networks(), nullptr);
  EXPECT_EQ(state.wifi_networks()->count(), 0);
}

TEST_F(GlobalsTest, PaletteHoldsItsSeventeenColours) {
  const Palette& palette = *window_->palette_global();
  expect_defaults(palette, kPaletteDefaults);
  for (const Default& row : kPaletteDefaults) {
    EXPECT_EQ(palette.property(row.property).value<QColor>().alpha(), 255) << row.property;
  }
  // Two properties with the same colour stay two properties.
  EXPECT_EQ(palette.border(), palette.surface_light());
}

TEST_F(GlobalsTest, KeyboardStartsUnshiftedWithoutHandler) {
  KeyboardGlobal& keyboard = *window_->keyboard_global();
  expect_defaults(keyboard, kKeyboardDefaults);
  keyboard.keyboard_key(QStringLiteral("a"));  // no handler: the key is dropped, the state stays
  expect_defaults(keyboard, kKeyboardDefaults);
  std::vector<std::string> seen;
  keyboard.on_keyboard_key([&seen](const QString& key) { seen.push_back(key.toStdString()); });
  keyboard.keyboard_key(QStringLiteral("b"));
  EXPECT_EQ(seen, std::vector<std::string>{"b"}) << "a key typed without a handler is not kept for later";
  // The handler refers to the local vector, but the window belongs to the fixture and outlives
  // this test body. Clearing the handler drops that reference before the vector is destroyed.
  keyboard.on_keyboard_key(nullptr);
}

TEST_F(GlobalsTest, WidgetStyleFollowsTheWindowScheme) {
  const WidgetStyle& style = *window_->widget_style_global();
  EXPECT_EQ(style.accent(), QColor(0x0078d4));
  // The choice below treats every scheme other than dark as light, so an unknown scheme has to be
  // ruled out first or it would be compared with white.
  ASSERT_NE(style.color_scheme(), WidgetStyle::unknown) << "the window exists, so its scheme is known";
  const QColor expected = style.color_scheme() == WidgetStyle::dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
  EXPECT_EQ(style.window_background(), expected);
}

TEST_F(GlobalsTest, TranslationsStartGerman) {
  const TranslationGlobal& texts = *window_->translation_global();
  // No language is selected before these lookups, so they show the texts a new window starts with.
  EXPECT_EQ(texts.text("app_title"), QStringLiteral("Time Terminal"));
  EXPECT_EQ(texts.text("back"), QStringLiteral("Zurück"));
  EXPECT_EQ(texts.text("support_port"), QStringLiteral("Tunnel Port"));
}

// A value of the property's type that differs from `current`.
QVariant different_value(const QVariant& current) {
  // Each case builds its result from the current value, so it differs whatever the default is:
  // false becomes true, 0 becomes 1 and "00:00" becomes "00:00x".
  switch (current.typeId()) {
    case QMetaType::Bool:
      return !current.toBool();
    case QMetaType::Int:
      return current.toInt() + 1;
    case QMetaType::QString:
      return current.toString() + QStringLiteral("x");
    case QMetaType::QColor:
      // Red is the usual replacement; a property that is already red gets blue, since writing red
      // again would be an equal write.
      return current.value<QColor>() == QColor(Qt::red) ? QColor(Qt::blue) : QColor(Qt::red);
    default:
      // An invalid QVariant makes the caller's assertion fail, so a writable property of a new
      // type needs its own case here.
      return {};
  }
}

// Walks the writable properties through the meta-object, so a new property is covered without
// being listed. For each one it first writes the value back unchanged and then writes a different
// one. The changed values stay in place.
void expect_write_notifies_only_on_change(QObject& object) {
  const QMetaObject* meta = object.metaObject();
  int checked = 0;
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    // A property that cannot be written has no write to test.
    if (!property.isWritable()) {
      continue;
    }
    SCOPED_TRACE(property.name());
    // The spy is connected before the first write and counts for both, so the 1 expected below
    // also confirms that the equal write stayed silent.
    QSignalSpy spy(&object, property.notifySignal());
    const QVariant current = property.read(&object);
    // An equal write still has to be accepted; it just sends no signal.
    ASSERT_TRUE(property.write(&object, current));
    EXPECT_EQ(spy.count(), 0) << "an equal write must notify nobody";
    const QVariant changed = different_value(current);
    ASSERT_TRUE(changed.isValid());
    ASSERT_TRUE(property.write(&object, changed));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(property.read(&object), changed);
    ++checked;
  }
  // Without this, an object with no writable properties would pass with nothing tested.
  EXPECT_GT(checked, 0);
}

TEST_F(GlobalsTest, WritesNotifyOnlyWhenTheValueChanges) {
  expect_write_notifies_only_on_change(*window_->app_state_global());
  expect_write_notifies_only_on_change(*window_->palette_global());
  expect_write_notifies_only_on_change(*window_->keyboard_global());
}

TEST_F(GlobalsTest, TypedEnumerationWritesUseTheirCodes) {
  AppState& state = *window_->app_state_global();
  // The setters take enumerators while the getters return integers. The numbers below fix the
  // codes, so reordering or inserting enumerators fails here even though the C++ code still
  // compiles.
  state.set_current_screen(Screen::admin);
  state.set_support_state(SupportTunnelState::error);
  state.set_wifi_state(WifiState::connecting);
  state.set_nfc_enroll_step(NfcEnrollStep::failed);
  state.set_clock_action(ClockAction::break_end);
  EXPECT_EQ(state.current_screen(), 10);
  EXPECT_EQ(state.support_state(), 3);
  EXPECT_EQ(state.wifi_state(), 3);
  EXPECT_EQ(state.nfc_enroll_step(), 4);
  EXPECT_EQ(state.clock_action(), 4);
}

TEST_F(GlobalsTest, EachScanReplacesTheNetworkList) {
  AppState& state = *window_->app_state_global();
  QSignalSpy spy(&state, &AppState::wifi_networksChanged);
  // This pointer is kept only to compare addresses; the old list is not read once it has been
  // replaced.
  const WifiNetworkList* first = state.wifi_networks();
  state.set_wifi_networks({{QStringLiteral("Office"), 80, true}, {QStringLiteral("Guest"), 40, false}});
  const WifiNetworkList* second = state.wifi_networks();
  ASSERT_NE(second, first);
  ASSERT_EQ(second->count(), 2);
  // The rows are read through the model roles, in the order they were passed in.
  EXPECT_EQ(second->data(second->index(0), WifiNetworkList::ssid_role), QStringLiteral("Office"));
  EXPECT_EQ(second->data(second->index(0), WifiNetworkList::signal_role), 80);
  EXPECT_EQ(second->data(second->index(1), WifiNetworkList::secured_role), false);

  // The same rows again are still a new list: rows of an earlier scan are never merged.
  state.set_wifi_networks({{QStringLiteral("Guest"), 40, false}});
  // "Guest" was already in the previous list with the same values. A count of 1 shows that the
  // second scan neither kept "Office" nor added to the old rows.
  EXPECT_NE(state.wifi_networks(), second);
  EXPECT_EQ(state.wifi_networks()->count(), 1);
  // One signal for each of the two assignments.
  EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace ui
