// The five admin tabs, each made standalone in the place the admin screen gives it (784 x 536 at
// x 240, y 64): what they show from AppState, what a tap writes and invokes, pixels of their cards
// and buttons, and their texts in both languages.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <memory>

#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"
#include "ui/translation_global.h"

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace ui {
namespace {

using testing::ChangeRecorder;
using testing::Harness;
using testing::near;

// Reference colours for the pixel probes: kArea is the background beside a card, kCard a card's
// fill, and kLine its border and dividers.
const QColor kArea(0x0f, 0x17, 0x2a);
const QColor kCard(0x1e, 0x29, 0x3b);
const QColor kLine(0x33, 0x41, 0x55);
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kYellow(0xea, 0xb3, 0x08);
// The tab's origin in the window. show() places the tab here and pixel() adds it back, so both
// must use the same pair.
constexpr int kLeft = 240;
constexpr int kTop = 64;

// Fixture that runs one tab at a time inside a fresh harness. Tests usually set AppState, call
// show(), then compare texts, geometry and pixels or send taps. The helpers that read an element
// dereference what item() finds, so show() must have succeeded and the name must exist.
class AdminTabsTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Separate from SetUp() so that a test can start over midway, as the language test does for each
  // probe. Replacing harness_ destroys the previous one, and tab_ still holds the old pointer
  // until show() runs again. A failed ASSERT here leaves only this function, not a test body that
  // called it.
  void start() {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    state_->set_current_screen(Screen::none);
  }

  // Builds a one-element QML document from the component name and settles before returning, so
  // geometry can be read straight away. The result is returned so that the caller can assert it is
  // not null before using the helpers.
  QObject* show(const char* component) {
    tab_ = harness_->create_qml(QStringLiteral("%1 { x: %2; y: %3; width: 784; height: 536 }")
                                    .arg(QString::fromLatin1(component))
                                    .arg(kLeft)
                                    .arg(kTop));
    harness_->settle();
    return tab_;
  }

  // Searches the whole tree below the tab and gives null when nothing matches; the restart hint
  // tests use that to tell whether the hint exists.
  QQuickItem* item(const char* name) const { return tab_->findChild<QQuickItem*>(QString::fromLatin1(name)); }
  // Position inside the tab.
  QPointF at(const char* name) const {
    // Mapping to the contentItem rather than to the tab keeps the result independent of scrolling,
    // so layout checks still hold after scroll_to_end().
    return item(name)->mapToItem(tab_->property("contentItem").value<QQuickItem*>(), {0, 0});
  }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  // The inner object name is the same in every row asked for, so the search has to start at the
  // row and not at the tab.
  QString row_value(const char* row) const {
    return item(row)->findChild<QQuickItem*>(QStringLiteral("info_row_value"))->property("text").toString();
  }
  QString row_label(const char* row) const {
    return item(row)->findChild<QQuickItem*>(QStringLiteral("info_row_label"))->property("text").toString();
  }
  // Takes tab coordinates and adds the tab's origin. Unlike at(), it reads what is on screen now,
  // so scrolling changes what a given point shows.
  QColor pixel(int x, int y) { return harness_->pixel({kLeft + x, kTop + y}); }
  // Centre of an element, in window coordinates.
  QPoint centre(const char* name) const {
    // The scene position includes the current scroll offset, so take the centre after scrolling,
    // not before.
    const QQuickItem* it = item(name);
    return it->mapToScene({it->width() / 2, it->height() / 2}).toPoint();
  }
  // Scrolls the tab to the end of its content.
  void scroll_to_end() {
    auto* flick = qobject_cast<QQuickItem*>(tab_);
    // The last scroll position is content height minus visible height: 800 - 536 = 264 for the
    // maintenance tab. The lower bound of 0 keeps a tab whose content fits from being moved.
    flick->setProperty("contentY", std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height()));
    harness_->settle();
  }
  void apply(const char* language) { ASSERT_TRUE(apply_translations(harness_->main(), language).ok()); }

  // Owns the running UI. state_ is obtained from it and is fetched again on each start().
  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  QObject* tab_ = nullptr;
};

TEST_F(AdminTabsTest, SystemTabShowsTheTerminalValuesInOneCard) {
  state_->set_admin_terminal_id(QStringLiteral("T-01"));
  state_->set_admin_terminal_name(QStringLiteral("Eingang"));
  // An empty company must leave its row in place with the label and an empty value, with no
  // substitute text.
  state_->set_admin_company(QString());
  state_->set_app_version(QStringLiteral("0.1.1"));
  state_->set_last_sync_text(QStringLiteral("17.12.2026 04:10"));
  state_->set_admin_cached_users(1234);
  state_->set_admin_pending_entries(0);
  state_->set_system_online(true);
  ASSERT_NE(show("AdminSystemTab"), nullptr);

  EXPECT_EQ(text("system_title"), QStringLiteral("Systeminformationen"));
  const std::pair<const char*, const char*> rows[] = {
      {"terminal_id_row", "T-01"},  {"terminal_name_row", "Eingang"},    {"company_row", ""},
      {"version_row", "0.1.1"},     {"connection_status_row", "Online"}, {"last_sync_row", "17.12.2026 04:10"},
      {"cached_users_row", "1234"}, {"pending_entries_row", "0"}};
  for (const auto& [row, value] : rows) {
    EXPECT_EQ(row_value(row), QString::fromUtf8(value)) << row;
  }
  EXPECT_EQ(row_label("company_row"), QStringLiteral("Firma"));
  // Changed while the tab is already shown, so this checks that the row follows AppState without
  // being rebuilt.
  state_->set_system_online(false);
  EXPECT_EQ(row_value("connection_status_row"), QStringLiteral("Offline"));

  // The title's height depends on the font, so vertical positions are stated relative to it
  // instead of as fixed numbers.
  const qreal t = item("system_title")->height();
  EXPECT_EQ(at("system_card"), QPointF(24, 44 + t));
  // The width is the 784 region less 24 on each side; the rows inside lose another 20 on each
  // side, giving 696.
  EXPECT_EQ(item("system_card")->size(), QSizeF(736, 455));
  // Offsets from the card's top. Four rows of 44 run from 20 to 196, and the next row starts 5
  // below each divider: 196 to 201, and 382 to 387. The pending row follows from 289 + 5 + 44 =
  // 338.
  const std::pair<const char*, int> places[] = {{"terminal_id_row", 20},        {"system_divider_1", 196},
                                                {"connection_status_row", 201}, {"system_divider_2", 289},
                                                {"pending_entries_row", 338},   {"system_divider_3", 382},
                                                {"language_row", 387}};
  for (const auto& [name, y] : places) {
    EXPECT_EQ(item(name)->mapToItem(item("system_card"), {0, 0}), QPointF(20, y)) << name;
    EXPECT_EQ(item(name)->width(), 696) << name;
  }
  // The selector is 208 wide and ends flush with the row's right edge, which puts it at x 532.
  EXPECT_EQ(at("language_selector").x(), 24 + 20 + 696 - 208);
  // With no language chosen yet the hint is not merely hidden: its object does not exist.
  EXPECT_EQ(item("AdminRestartHint"), nullptr);

  const int card_y = static_cast<int>(44 + t);
  EXPECT_TRUE(near(pixel(400, card_y + 30), kCard));
  EXPECT_TRUE(near(pixel(400, card_y + 196), kLine)) << "first divider";
  EXPECT_TRUE(near(pixel(24, card_y + 100), kLine)) << "card border";
  EXPECT_TRUE(near(pixel(10, card_y + 100), kArea));
  EXPECT_TRUE(near(pixel(24 + 20 + 696 - 208 + 6, card_y + 387 + 20), kBlue)) << "Deutsch is in effect";
}

TEST_F(AdminTabsTest, SystemTabLanguageTapWritesInvokesAndShowsTheRestartHint) {
  // Property changes and the callback's notes go into one list, so the comparison checks their
  // order as well as their presence.
  ChangeRecorder recorder(state_);
  state_->on_language_selected([&](const QString& code) { recorder.note(QStringLiteral("invoke:") + code); });
  ASSERT_NE(show("AdminSystemTab"), nullptr);
  const qreal t = item("system_title")->height();
  // Both points are taken before the first tap and stay valid afterwards, because the hint appears
  // below the language row and the card's top does not move.
  const QPoint german = item("language_de")->mapToScene({50, 20}).toPoint();
  const QPoint english = item("language_en")->mapToScene({50, 20}).toPoint();

  harness_->click(german);  // the language already in effect: still the three steps
  harness_->settle();
  // The tap writes the language, invokes the callback, then sets language_changed. Writing "de"
  // over "de" is no change and leaves no entry, so two of the three steps show up here.
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("invoke:de"), QStringLiteral("language_changed")}));
  ASSERT_NE(item("AdminRestartHint"), nullptr);
  // The card grows by 48, from 455 to 503, to make room for the hint slot at 439.
  EXPECT_EQ(item("system_card")->height(), 503);
  EXPECT_EQ(item("restart_hint_slot")->mapToItem(item("system_card"), {0, 0}), QPointF(20, 439));
  EXPECT_EQ(text("restart_hint_text"), QStringLiteral("Neustart erforderlich für Sprachänderung"));
  const QQuickItem* pill = item("restart_hint_pill");
  EXPECT_EQ(pill->width(), 16 + 18 + 8 + item("restart_hint_text")->width() + 16);
  // The pill is centred in the 696 wide row, so its middle is at tab x 24 + 20 + 348 = 392, the
  // column probed below. The slot's top is at 44 + t + 439 = 483 + t, and the pill begins 8
  // further down.
  EXPECT_EQ(pill->x(), (696 - pill->width()) / 2);
  // The pill starts at 491 + t; the region cuts it at 536.
  EXPECT_TRUE(near(pixel(392, static_cast<int>(491 + t) + 2), kYellow));

  recorder.clear();
  harness_->click(english);
  // This time the language really changes and is recorded before the callback runs, so the
  // callback can already read the new value. language_changed was true from the first tap and adds
  // no entry.
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("current_language"), QStringLiteral("invoke:en")}));
  EXPECT_EQ(state_->current_language(), QStringLiteral("en"));
  // Gives the two options time to reach their final colours before pixels are read; the recorded
  // entries need no such wait.
  QTest::qWait(200);
  EXPECT_TRUE(near(harness_->pixel(english), kBlue));
  EXPECT_TRUE(near(harness_->pixel(german + QPoint(40, 0)), kCard));
}

TEST_F(AdminTabsTest, SystemTabShowsTheHintAtOnceWhenALanguageWasChosenBefore) {
  // Set before the tab is created, so the hint has to come from the initial state and not from a
  // change signal.
  state_->set_language_changed(true);
  ASSERT_NE(show("AdminSystemTab"), nullptr);
  EXPECT_NE(item("AdminRestartHint"), nullptr);
  EXPECT_EQ(item("system_card")->height(), 503);
}

TEST_F(AdminTabsTest, NetworkTabRowsAndTheWifiButton) {
  state_->set_admin_public_ip(QString());
  state_->set_admin_lan_ip(QStringLiteral("192.168.1.20"));
  state_->set_admin_wifi_ssid(QString());
  ASSERT_NE(show("AdminNetworkTab"), nullptr);
  // Only the SSID has a substitute for an empty value; the empty public IP below stays empty.
  EXPECT_EQ(row_value("wifi_ssid_row"), QStringLiteral("Nicht verbunden"));
  EXPECT_EQ(row_value("public_ip_row"), QString());
  EXPECT_EQ(row_label("public_ip_row"), QStringLiteral("Öffentliche IP"));
  EXPECT_EQ(row_value("lan_ip_row"), QStringLiteral("192.168.1.20"));
  // A single space is not empty and must be shown as it is, so the substitute depends on emptiness
  // without trimming.
  state_->set_admin_wifi_ssid(QStringLiteral(" "));
  EXPECT_EQ(row_value("wifi_ssid_row"), QStringLiteral(" "));

  EXPECT_EQ(at("network_card"), QPointF(24, 187));
  EXPECT_EQ(item("network_card")->size(), QSizeF(736, 217));
  EXPECT_EQ(item("wifi_ssid_row")->mapToItem(item("network_card"), {0, 0}), QPointF(20, 157));
  // The button row starts 20 below the card: 187 + 217 + 20 = 424.
  EXPECT_EQ(at("network_button_row"), QPointF(24, 424));
  EXPECT_EQ(item("configure_wifi_button")
                ->findChild<QQuickItem*>(QStringLiteral("pill_button_body"))
                ->mapToItem(qobject_cast<QQuickItem*>(tab_), {0, 0}),
            QPointF(24, 422));
  EXPECT_TRUE(near(pixel(24 + 140, 424 - 1), kBlue)) << "the pill reaches 2 pixels above its slot";
  EXPECT_TRUE(near(pixel(400, 187 + 152), kLine)) << "separator under the LAN row";

  ChangeRecorder recorder(state_);
  state_->on_wifi_scan([&] { recorder.note(QStringLiteral("invoke:wifi_scan")); });
  // The modal flag is already true and its own entry is cleared, so what follows comes from the
  // taps alone. Each of the two taps must invoke a scan, even with the flag set.
  state_->set_wifi_modal_visible(true);
  recorder.clear();
  harness_->click(centre("configure_wifi_button"));
  harness_->click(centre("configure_wifi_button"));
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("invoke:wifi_scan"), QStringLiteral("invoke:wifi_scan")}));
}

TEST_F(AdminTabsTest, AuthTabSwitchesWriteOnlyTheirFlagAndSaveOnlyInvokes) {
  state_->set_admin_pin_enabled(true);
  state_->set_admin_nfc_enabled(false);
  state_->set_admin_fingerprint_enabled(true);
  ASSERT_NE(show("AdminAuthTab"), nullptr);
  ChangeRecorder recorder(state_);
  int saves = 0;
  state_->on_save_admin_settings([&] {
    ++saves;
    recorder.note(QStringLiteral("invoke:save_admin_settings"));
  });

  // The track's name repeats in each switch row, so it is looked up inside the given row. The
  // point (26, 14) is measured from the track's own corner.
  const auto track = [&](const char* row) {
    return item(row)->findChild<QQuickItem*>(QStringLiteral("toggle_track"))->mapToScene({26, 14}).toPoint();
  };
  // NFC goes from off to on, while PIN goes off and back on. PIN therefore ends as it began but
  // leaves two entries, and the untouched fingerprint flag leaves none.
  harness_->click(track("nfc_switch_row"));
  harness_->click(track("pin_switch_row"));
  harness_->click(track("pin_switch_row"));
  EXPECT_TRUE(state_->admin_nfc_enabled());
  EXPECT_TRUE(state_->admin_pin_enabled());
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("admin_nfc_enabled"), QStringLiteral("admin_pin_enabled"),
                                             QStringLiteral("admin_pin_enabled")}));
  recorder.clear();
  // This tab's content is 64 taller than the region, so the save button is brought into view
  // before its centre is computed.
  scroll_to_end();
  harness_->click(centre("save_button"));
  EXPECT_EQ(recorder.entries(), QStringList{QStringLiteral("invoke:save_admin_settings")});
  EXPECT_EQ(saves, 1);

  const qreal t = item("auth_title")->height();
  EXPECT_EQ(at("methods_card"), QPointF(32, 32 + t + 24));
  // 784 less 32 on each side gives 720; the switch rows lose 24 more on each side, giving 672.
  EXPECT_EQ(item("methods_card")->size(), QSizeF(720, 224));
  EXPECT_EQ(item("fingerprint_switch_row")->mapToItem(item("methods_card"), {0, 0}), QPointF(24, 152));
  EXPECT_EQ(item("fingerprint_switch_row")->width(), 672);
  EXPECT_EQ(at("save_button").x(), 32 + 720 - 200);
  QTest::qWait(200);
  // The pointer still rests on the button after the click. Hovering divides the green's channels
  // by 1.1, so 197 becomes 179 (0xb3). The probe lies 90 right of the centre of a 200 wide button,
  // 10 from its edge.
  EXPECT_TRUE(near(harness_->pixel(centre("save_button") + QPoint(90, 0)), QColor(0x1f, 0xb3, 0x55)))
      << "hovered after the tap: darkened by 0.1";
}

TEST_F(AdminTabsTest, AuthTabChangePinButtonClearsTheDialogStateThenOpensIt) {
  // The three values start out different from their cleared state, so that each reset counts as a
  // change and appears in the recorder.
  state_->set_admin_pin_input(QStringLiteral("12"));
  state_->set_admin_pin_error(QStringLiteral("Falsch"));
  state_->set_admin_pin_changed(true);
  ASSERT_NE(show("AdminAuthTab"), nullptr);
  ChangeRecorder recorder(state_);
  harness_->click(centre("change_pin_button"));
  // The visible flag comes last, so the dialog never opens with the old input, error or success
  // state.
  EXPECT_EQ(recorder.entries(),
            (QStringList{QStringLiteral("admin_pin_input"), QStringLiteral("admin_pin_error"),
                         QStringLiteral("admin_pin_changed"), QStringLiteral("admin_pin_dialog_visible")}));
  EXPECT_TRUE(state_->admin_pin_dialog_visible());
  EXPECT_EQ(state_->admin_pin_input(), QString());
}

TEST_F(AdminTabsTest, FingerprintsTabAsksForConfirmationOnly) {
  ASSERT_NE(show("AdminFingerprintsTab"), nullptr);
  bool confirmed = false;
  state_->on_action_confirmed([&] { confirmed = true; });
  ChangeRecorder recorder(state_);
  harness_->click(centre("clear_all_button"));
  // Message and action are written before the visible flag, so the dialog appears with its content
  // ready. The tab itself must not call the confirmed callback, which is what the confirmed flag
  // checks.
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("confirm_message"), QStringLiteral("confirm_action"),
                                             QStringLiteral("confirm_visible")}));
  EXPECT_EQ(state_->confirm_message(), QStringLiteral("Alle Fingerabdrücke vom Sensor löschen?"));
  EXPECT_EQ(state_->confirm_action(), QStringLiteral("clear-fingerprints"));
  EXPECT_FALSE(confirmed);
  // Moves the pointer off the button and waits, so the later probe sees its plain red and not the
  // hover shade.
  harness_->move({5, 5});
  QTest::qWait(250);

  // The card grows by what the title's box gives up; the button stays at the card's bottom.
  const qreal t = std::ceil(item("fingerprints_title")->implicitHeight());
  const qreal d = std::ceil(item("fingerprints_description")->implicitHeight());
  // Title and card share the height left over equally. With t = 30 and d = 20, 252 - 30 - 128
  // leaves 94, so half is 47: the card starts at 44 + 30 + 47 = 121 and is 128 + 47 = 175 high.
  const qreal half = (252 - t - (d + 108)) / 2;
  ASSERT_GT(half, 0);
  EXPECT_EQ(at("fingerprints_card"), QPointF(24, 44 + t + half));
  EXPECT_EQ(item("fingerprints_card")->height(), d + 108 + half);
  EXPECT_EQ(item("clear_all_row")->mapToItem(item("fingerprints_card"), {0, 0}).y(),
            item("fingerprints_card")->height() - 72);
  // The same position reached from the top: the row starts 72 above the card's bottom, and d + 108
  // + half - 72 equals 36 + d + half.
  EXPECT_EQ(item("clear_all_button")->mapToScene({0, 0}), QPointF(kLeft + 44, kTop + 44 + t + half + 36 + d + half));
  const QColor probe = harness_->pixel(item("clear_all_button")->mapToScene({310, 26}).toPoint());
  EXPECT_TRUE(near(probe, kRed)) << probe.name().toStdString();
}

TEST_F(AdminTabsTest, MaintenanceTabButtonsAskOrInvokeAndHaveTheirColours) {
  ASSERT_NE(show("AdminMaintenanceTab"), nullptr);
  // The content is 800 high in a 536 region, so the power buttons are scrolled into view before
  // they are tapped.
  scroll_to_end();
  int updates = 0;
  state_->on_start_system_update([&] { ++updates; });
  ChangeRecorder recorder(state_);

  harness_->click(centre("restart_button"));
  EXPECT_EQ(state_->confirm_action(), QStringLiteral("reboot"));
  EXPECT_EQ(state_->confirm_message(), QStringLiteral("Terminal jetzt neu starten?"));
  // Resets what the restart tap left behind. If the visible flag stayed true, the shutdown tap
  // would not change it and its entry would be missing below.
  state_->set_confirm_visible(false);
  state_->set_confirm_action(QString());
  recorder.clear();
  harness_->click(centre("shutdown_button"));
  EXPECT_EQ(recorder.entries(), (QStringList{QStringLiteral("confirm_message"), QStringLiteral("confirm_action"),
                                             QStringLiteral("confirm_visible")}));
  EXPECT_EQ(state_->confirm_action(), QStringLiteral("shutdown"));
  EXPECT_EQ(state_->confirm_message(), QStringLiteral("Terminal jetzt herunterfahren?"));
  EXPECT_EQ(updates, 0);
  recorder.clear();
  harness_->click(centre("start_update_button"));
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(recorder.entries(), QStringList{}) << "the update button writes nothing itself";

  harness_->move({5, 5});
  QTest::qWait(250);
  const std::pair<const char*, QColor> buttons[] = {
      {"start_update_button", kBlue}, {"restart_button", kYellow}, {"shutdown_button", kRed}};
  for (const auto& [name, colour] : buttons) {
    // A point near the button's left edge, halfway down its 48 height, to sample the fill away
    // from the centred label.
    const QPoint edge = item(name)->mapToScene({8, 24}).toPoint();
    EXPECT_TRUE(near(harness_->pixel(edge), colour)) << name;
  }
  harness_->press(centre("shutdown_button"));
  QTest::qWait(250);
  // While held, the red's channels are divided by 1.2 instead of the 1.1 used for hovering: 239
  // becomes 199 (0xc7) and 68 becomes 57 (0x39).
  EXPECT_TRUE(near(harness_->pixel(item("shutdown_button")->mapToScene({8, 24}).toPoint()), QColor(0xc7, 0x39, 0x39)));
  harness_->release({5, 5});

  EXPECT_EQ(at("power_button_row").x(), 44);
  EXPECT_EQ(item("shutdown_button")->x(), 176);
  EXPECT_EQ(at("update_card").y(), item("maintenance_title")->height() + 44);
}

TEST_F(AdminTabsTest, MaintenanceTabSharesTheFreeHeightOrGivesItToAStretchingSupportCard) {
  ASSERT_NE(show("AdminMaintenanceTab"), nullptr);
  // The height an element asks for, rounded up to whole pixels, as opposed to the height the
  // layout finally gives it.
  const auto natural = [&](const char* name) { return std::ceil(item(name)->implicitHeight()); };
  const qreal title = natural("maintenance_title");
  const qreal update = 120 + natural("update_title") + natural("update_description");
  const qreal power = 120 + natural("power_title") + natural("power_description");
  // The remote-support card (not configured here) does not stretch and shares like the others.
  ASSERT_NE(item("AdminSupportCard"), nullptr);
  const qreal support = natural("AdminSupportCard");
  // 692 is the 800 of content less 24 at top and bottom and three gaps of 20 between the four
  // blocks. What their natural heights leave over is divided among them.
  const qreal free = 692 - title - update - power - support;
  EXPECT_NEAR(item("maintenance_title")->height(), title + free / 4, 0.01);
  EXPECT_NEAR(item("support_card_slot")->height(), support + free / 4, 0.01);
  EXPECT_NEAR(item("update_card")->height(), update + free / 4, 0.01);
  // The update card's quarter is split again, with half going to its title. If free is 80, each
  // block gains 20 and this title gains 10.
  EXPECT_NEAR(item("update_title")->height(), natural("update_title") + free / 8, 0.01);
  // The power buttons, 48 high, stay 20 above their card's bottom however much the card has grown.
  EXPECT_NEAR(at("power_button_row").y() + 48 + 20, at("power_card").y() + item("power_card")->height(), 0.01);

  // A card that stretches takes every free pixel; the others keep their natural heights.
  auto* slot = item("support_card_slot");
  // Swaps the slot's content for a plain item that asks for 200 and sets takes_free_height, the
  // property that turns equal sharing off. The layout must settle before it is measured again.
  slot->setProperty("sourceComponent", QVariant::fromValue(qobject_cast<QQmlComponent*>(harness_->create_qml(
                                           QStringLiteral("Component { Item { implicitHeight: 200; property bool "
                                                          "takes_free_height: true } }")))));
  harness_->settle();
  const qreal free_with_card = 692 - title - update - power - 200;
  EXPECT_EQ(item("maintenance_title")->height(), title);
  EXPECT_EQ(item("update_card")->height(), update);
  EXPECT_NEAR(slot->height(), 200 + free_with_card, 0.01);
  // The slot is the last block, so its bottom must meet the 24 margin at the end of the 800 high
  // content.
  EXPECT_NEAR(at("support_card_slot").y() + slot->height(), 800 - 24, 0.01);
}

// One window per language: German, then English, then German again (which changes nothing).
TEST_F(AdminTabsTest, EveryTabFollowsEnglishAtOnceAndGermanOnlyAfterARestart) {
  struct Probe {
    const char* tab;
    const char* element;
    const char* german;
    const char* english;
  };
  const Probe probes[] = {
      {"AdminSystemTab", "system_title", "Systeminformationen", "System Information"},
      {"AdminSystemTab", "language_label", "Sprache", "Language"},
      {"AdminNetworkTab", "network_title", "Netzwerkstatus", "Network Status"},
      {"AdminNetworkTab", "pill_button_label", "WLAN konfigurieren", "Configure WiFi"},
      {"AdminAuthTab", "admin_pin_hint", "6-stellige PIN für Admin-Zugang", "6-digit PIN for admin access"},
      {"AdminAuthTab", "toggle_label", "PIN-Eingabe aktiviert", "PIN entry enabled"},
      {"AdminFingerprintsTab", "fingerprints_description",
       "Registrierte Fingerabdrücke auf diesem Terminal können hier verwaltet werden.",
       "Registered fingerprints on this terminal can be managed here."},
      {"AdminMaintenanceTab", "maintenance_title", "Wartung", "Maintenance"},
      {"AdminMaintenanceTab", "power_description", "Terminal neu starten oder herunterfahren.",
       "Restart or shut down the terminal."},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::string(p.tab) + " " + p.element);
    // Each probe needs a new start, because after English has been applied the texts stay English
    // until then.
    start();
    ASSERT_NE(show(p.tab), nullptr);
    EXPECT_EQ(text(p.element), QString::fromUtf8(p.german));
    QObject* before = tab_;
    // The tab is not shown again after this, so the new text must reach the element that already
    // exists.
    apply("en");
    EXPECT_EQ(text(p.element), QString::fromUtf8(p.english));
    apply("de");
    EXPECT_EQ(text(p.element), QString::fromUtf8(p.english)) << "German returns only with the next start";
    EXPECT_EQ(tab_, before);
  }
}

TEST_F(AdminTabsTest, TabsScrollOnlyByTheirContentsExcessOverTheRegion) {
  // The expected scroll range of each tab, which is its content height less 536. The auth tab's 64
  // means 600 of content and the maintenance tab's 264 means 800; 0 stands for content that fits.
  const std::pair<const char*, int> tabs[] = {{"AdminSystemTab", 0},
                                              {"AdminNetworkTab", 0},
                                              {"AdminAuthTab", 64},
                                              {"AdminFingerprintsTab", 0},
                                              {"AdminMaintenanceTab", 264}};
  for (const auto& [name, range] : tabs) {
    SCOPED_TRACE(name);
    ASSERT_NE(show(name), nullptr);
    auto* flick = qobject_cast<QQuickItem*>(tab_);
    // Content shorter than the region would give a negative difference, which counts as no range.
    EXPECT_EQ(flick->property("contentHeight").toReal() - flick->height() > 0
                  ? flick->property("contentHeight").toReal() - flick->height()
                  : 0,
              range);
    // Without clipping, scrolled content would be painted outside the tab's region. A content
    // width equal to the region's 784 leaves nothing to scroll sideways.
    EXPECT_TRUE(flick->clip());
    EXPECT_EQ(flick->property("contentWidth").toReal(), 784);
  }
}

}  // namespace
}  // namespace ui
