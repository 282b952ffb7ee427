// The WiFi modal in the window, driven like a user against a stub nmcli: open, scan, choose, type the
// password on the on-screen keyboard, connect, close; the failure banner and the way back; the
// layout of panel and keyboard; pixels of the list and password pages.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "callbacks/wifi.h"
#include "support/command_stub/command_stub.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/key_delivery.h"
#include "ui/keyboard_global.h"

namespace ui {
namespace {

using command_testing::CommandStub;
using testing::Harness;
using testing::near;
using Args = std::vector<std::string>;

// Both delays are zero so that the tests do not sit through them. Pages can then pass quickly, so
// results are awaited through wait_for_state().
constexpr callbacks::WifiDelays kNoDelays{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
// The exact arguments serve twice: as the key of the stub's reply and in the list of calls
// expected at the end.
const Args kList = {"-t", "-f", "SSID,SIGNAL,SECURITY", "device", "wifi", "list"};
const Args kSaved = {"-t", "-f", "NAME", "connection", "show"};

QQuickItem* item(QObject* object) {
  return qobject_cast<QQuickItem*>(object);
}

// A missing object gives an empty rectangle instead of a null access, and centre() then gives (0,
// 0). Tests that click go through tap(), which asserts first.
QRectF scene_rect(QObject* object) {
  QQuickItem* target = item(object);
  return target == nullptr ? QRectF() : QRectF(target->mapToScene({0, 0}), target->size());
}

QPoint centre(QObject* object) {
  return scene_rect(object).center().toPoint();
}

// Connects the real scan and connect handlers to the window and lets them run against the stubbed
// nmcli. Tests either go through a scan with open_and_scan() or set the state directly when only
// layout or closing matters.
class WifiModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    keyboard_ = harness_->main().keyboard_global();
    const WeakWindow window = harness_->main().as_weak();
    state_->on_wifi_scan(callbacks::OnWifiScan(window, jobs_, kNoDelays));
    state_->on_wifi_connect(callbacks::OnWifiConnect(buzzer_.sender, window, jobs_, nullptr, kNoDelays));
    MainWindow* main = &harness_->main();
    // Brings the on-screen keys to the focused field, so that the tests can type a password by
    // tapping.
    keyboard_->on_keyboard_key([main](const QString& text) { deliver_key(*main, text); });
    // Both modes live outside the modal and keep their value when it closes, so each test starts
    // from plain letters.
    keyboard_->set_shift_active(false);
    keyboard_->set_symbol_mode(false);
    // A reply holds the arguments, the output, the error output and the exit status. In nmcli's
    // terse output a colon separates the fields and one inside a value is escaped, so the second
    // line means the name <b>Lab</b>:2 with signal 60 and no security.
    nmcli_.reply({kList, "Office:80:WPA2\n<b>Lab</b>\\:2:60:--\nGuest:30:WPA2\n", "", 0});
    // Office is not among the saved connections, so connecting to it has to ask for a password.
    nmcli_.reply({kSaved, "Wired connection 1\n", "", 0});
  }

  // What the network tab's WiFi button does.
  void open_and_scan() {
    state_->set_wifi_modal_visible(true);
    state_->wifi_scan();
  }

  // In these tests 1 is the network list, 2 the password page and 3 the connecting page. Returns
  // at once when the state already has the value, and false after 5 seconds without it.
  bool wait_for_state(int value) {
    return QTest::qWaitFor([&] { return state_->wifi_state() == value; }, 5000);
  }

  QObject* find(const char* name) const { return harness_->find(QString::fromLatin1(name)); }

  // The rows share one object name, so they are told apart by their ssid property. Null when no
  // row has that name.
  QObject* row(const QString& ssid) const {
    for (QObject* candidate : harness_->find_all(QStringLiteral("wifi_network_row"))) {
      if (candidate->property("ssid").toString() == ssid) {
        return candidate;
      }
    }
    return nullptr;
  }

  // The assertion leaves just this helper: the test records the failure and carries on with its
  // next line.
  void tap(QObject* target) {
    ASSERT_NE(target, nullptr);
    harness_->click(centre(target));
  }

  void tap_key(const std::string& name) { tap(harness_->find(QString::fromStdString("keyboard_key_" + name))); }

  QString title() const { return find("wifi_modal_title")->property("text").toString(); }

  // Constructed before SetUp() starts the harness and, as the first member, destroyed last, so the
  // stub is in place for as long as the window and the jobs exist.
  CommandStub nmcli_{"nmcli", true};
  // Shared with both handlers, so scan and connect run through the same runner.
  std::shared_ptr<callbacks::JobRunner> jobs_ = std::make_shared<callbacks::JobRunner>();
  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  KeyboardGlobal* keyboard_ = nullptr;
  hardware::BuzzerChannel buzzer_ = hardware::make_buzzer_channel();
};

TEST_F(WifiModalTest, OpenScanChooseTypeConnectClose) {
  open_and_scan();
  // Checked before the wait below, since with zero delays the scanning page does not last.
  EXPECT_NE(find("wifi_scanning_indicator"), nullptr);
  EXPECT_EQ(title(), QStringLiteral("WLAN Verbinden"));
  EXPECT_EQ(find("wifi_close_button"), nullptr);
  EXPECT_EQ(find("on_screen_keyboard"), nullptr);

  ASSERT_TRUE(wait_for_state(1));
  ASSERT_NE(find("wifi_network_list_page"), nullptr);
  EXPECT_EQ(find("wifi_scanning_indicator"), nullptr);
  EXPECT_NE(find("wifi_close_button"), nullptr);
  EXPECT_EQ(find("wifi_back_button"), nullptr);
  const auto rows = harness_->find_all(QStringLiteral("wifi_network_row"));
  ASSERT_EQ(rows.size(), 3u);
  // Strongest first; a name with markup and an escaped ":" shown literally.
  QObject* lab = row(QStringLiteral("<b>Lab</b>:2"));
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->findChild<QObject*>(QStringLiteral("wifi_row_name"))->property("text").toString(),
            QStringLiteral("<b>Lab</b>:2"));
  // Signals 80, 60 and 30 must stand from top to bottom, so a smaller y means a stronger network.
  EXPECT_LT(scene_rect(row(QStringLiteral("Office"))).y(), scene_rect(lab).y());
  EXPECT_LT(scene_rect(lab).y(), scene_rect(row(QStringLiteral("Guest"))).y());

  // Connect without a choice does nothing; a tap on a row chooses it and nothing else.
  tap(find("wifi_list_connect_button"));
  EXPECT_EQ(state_->wifi_state(), 1);
  tap(row(QStringLiteral("Office")));
  EXPECT_EQ(state_->wifi_selected_ssid(), QStringLiteral("Office"));
  // Taken from the WPA2 in the stub's reply.
  EXPECT_TRUE(state_->wifi_selected_secured());
  EXPECT_TRUE(row(QStringLiteral("Office"))->property("selected").toBool());
  EXPECT_EQ(state_->wifi_state(), 1);

  // Not a saved connection: the password page with the keyboard, the field focused (the check for
  // saved credentials runs behind the connecting page).
  tap(find("wifi_list_connect_button"));
  // Read directly after the tap: the connecting page shows first, and the lookup of saved
  // connections then leads to the password page.
  EXPECT_EQ(state_->wifi_state(), 3);
  ASSERT_TRUE(wait_for_state(2));
  harness_->settle();
  EXPECT_EQ(title(), QStringLiteral("Office"));
  EXPECT_NE(find("wifi_back_button"), nullptr);
  ASSERT_NE(find("on_screen_keyboard"), nullptr);
  auto* field = item(find("wifi_password_input"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasActiveFocus());

  // Enter and Connect with an empty password do nothing.
  tap_key("enter");
  // The field is still empty here; a connect would have changed the state from 2 to 3.
  tap(find("wifi_password_connect_button"));
  EXPECT_EQ(state_->wifi_state(), 2);

  // Types s and e, then C through shift, which lasts for one letter. In symbol mode q gives some
  // symbol, which backspace removes after the switch back to letters. With r, space and t the
  // result is seCr t.
  for (const char* key : {"s", "e", "shift_left", "c", "symbol", "q", "symbol", "backspace", "r", "space", "t"}) {
    tap_key(key);
  }
  EXPECT_EQ(state_->wifi_password(), QStringLiteral("seCr t"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("seCr t"));
  // Tapping the keys must not take the focus from the field, or the following letters would be
  // lost.
  EXPECT_TRUE(field->hasActiveFocus());
  // Six mask characters for the six typed ones.
  EXPECT_EQ(field->property("displayText").toString(),
            QString(6, field->property("passwordCharacter").toString().at(0)))
      << "the password is drawn masked";

  tap(find("wifi_password_connect_button"));
  EXPECT_EQ(state_->wifi_state(), 3);
  QObject* connecting = find("wifi_connecting_indicator");
  ASSERT_NE(connecting, nullptr);
  EXPECT_EQ(connecting->findChild<QObject*>(QStringLiteral("wifi_indicator_label"))->property("text").toString(),
            QStringLiteral("Verbinde... Office..."));
  EXPECT_EQ(find("wifi_close_button"), nullptr);
  // Nothing is tapped here: a successful connect closes the modal by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state_->wifi_modal_visible(); }, 5000));
  harness_->settle();
  EXPECT_EQ(find("WifiModalContent"), nullptr);
  EXPECT_EQ(state_->wifi_password(), QString());
  EXPECT_EQ(state_->wifi_selected_ssid(), QString());
  // The password reaches nmcli on its standard input, never in its arguments.
  EXPECT_EQ(nmcli_.calls(),
            (std::vector<Args>{
                {"device", "wifi", "rescan"}, kList, kSaved, {"--ask", "device", "wifi", "connect", "Office"}}));
  // The entries match the calls one by one. The first three get no input, and the fourth gets the
  // password with the newline that ends the answer to the prompt.
  EXPECT_EQ(nmcli_.inputs(), (std::vector<std::string>{"", "", "", "seCr t\n"}));
}

TEST_F(WifiModalTest, AFailedAttemptShowsTheBannerAndBackClearsIt) {
  // An error text and exit status 4 make the attempt fail. The SSID that ends the real call is
  // left out of the arguments here.
  nmcli_.reply({{"--ask", "device", "wifi", "connect"}, "", "Error: Secrets were required.\n", 4});
  open_and_scan();
  ASSERT_TRUE(wait_for_state(1));
  tap(row(QStringLiteral("Office")));
  tap(find("wifi_list_connect_button"));
  ASSERT_TRUE(wait_for_state(2));
  harness_->settle();
  EXPECT_EQ(find("wifi_status_banner"), nullptr);
  tap_key("x");
  tap_key("enter");  // Enter in the field connects
  // The state was 2 before Enter as well, so this wait means something because a connect leaves it
  // for 3 at once, as the previous test sees after its tap. The banner below confirms that the
  // attempt really ran.
  ASSERT_TRUE(wait_for_state(2));
  harness_->settle();
  QObject* banner = find("wifi_status_banner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->findChild<QObject*>(QStringLiteral("wifi_status_message"))->property("text").toString(),
            QStringLiteral("Verbindung fehlgeschlagen"));
  // The typed password survives the failure, so that the user can correct it instead of starting
  // over.
  EXPECT_EQ(state_->wifi_password(), QStringLiteral("x"));
  EXPECT_EQ(find("wifi_password_input")->property("text").toString(), QStringLiteral("x"));

  tap(find("wifi_back_button"));
  EXPECT_EQ(state_->wifi_state(), 1);
  EXPECT_EQ(state_->wifi_message(), QString());
  EXPECT_EQ(state_->wifi_password(), QString());
  // Back drops the message and the password but keeps the choice, so the network can be connected
  // again without another tap on its row.
  EXPECT_EQ(state_->wifi_selected_ssid(), QStringLiteral("Office"));
  harness_->settle();
  EXPECT_EQ(find("on_screen_keyboard"), nullptr);
  EXPECT_TRUE(row(QStringLiteral("Office"))->property("selected").toBool());

  // A second failure reaches the page again.
  tap(find("wifi_list_connect_button"));
  ASSERT_TRUE(wait_for_state(2));
  harness_->settle();
  tap_key("y");
  tap(find("wifi_password_connect_button"));
  // Waits for the banner itself, because the state is 2 both before and after the attempt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("wifi_status_banner") != nullptr; }, 5000));
}

TEST_F(WifiModalTest, BackdropClosesOnlyTheListAndClosingEmptiesTheTexts) {
  state_->set_wifi_modal_visible(true);
  // Sets the page by hand; no scan runs in this test.
  state_->set_wifi_state(WifiState::scanning);
  // x = 100 is left of the panel, which starts at 272, so the click lands on the backdrop.
  harness_->click({100, 300});
  EXPECT_TRUE(state_->wifi_modal_visible()) << "inert while scanning";
  state_->set_wifi_state(WifiState::network_list);
  // The panel is 424 high on this page, so 170 below its centre is still 42 above its lower edge.
  harness_->click(centre(find("wifi_panel")) + QPoint(0, 170));  // on the panel, below the list
  EXPECT_TRUE(state_->wifi_modal_visible());
  state_->set_wifi_selected_ssid(QStringLiteral("Office"));
  state_->set_wifi_message(QStringLiteral("x"));
  harness_->click({100, 300});
  EXPECT_FALSE(state_->wifi_modal_visible());
  EXPECT_EQ(state_->wifi_selected_ssid(), QString());
  EXPECT_EQ(state_->wifi_message(), QString());
  // Closing empties the texts but leaves the page number as it was; the same holds below for the
  // password page.
  EXPECT_EQ(state_->wifi_state(), 1);

  // Cancel on the password page closes the whole modal.
  state_->set_wifi_modal_visible(true);
  state_->set_wifi_state(WifiState::password_entry);
  state_->set_wifi_password(QStringLiteral("abc"));
  // Higher up than the clicks before, because the keyboard on this page takes the full width below
  // the panel.
  harness_->click({100, 20});
  EXPECT_TRUE(state_->wifi_modal_visible()) << "inert on the password page";
  tap(find("wifi_cancel_button"));
  EXPECT_FALSE(state_->wifi_modal_visible());
  EXPECT_EQ(state_->wifi_password(), QString());
  EXPECT_EQ(state_->wifi_state(), 2);
}

TEST_F(WifiModalTest, PanelAndKeyboardAreCentredAsOneBlock) {
  state_->set_wifi_modal_visible(true);
  // Covers each page, since the keyboard joins the block on page 2 and must be gone again on page
  // 3.
  for (const int page : {0, 1, 2, 3}) {
    SCOPED_TRACE(page);
    state_->set_wifi_state(page);
    harness_->settle();
    const QRectF panel = scene_rect(find("wifi_panel"));
    EXPECT_EQ(panel.x(), 272);
    EXPECT_EQ(panel.width(), 480);
    QObject* keyboard = find("on_screen_keyboard");
    if (page == 2) {
      ASSERT_NE(keyboard, nullptr);
      const QRectF board = scene_rect(keyboard);
      // Panel, gap of 12 and keyboard of 240 are centred together. A panel 300 high would start at
      // (600 - 552) / 2 = 24, and the keyboard would run from 336 to 576.
      EXPECT_EQ(panel.y(), (600 - (panel.height() + 12 + 240)) / 2);
      EXPECT_EQ(board, QRectF(0, panel.bottom() + 12, 1024, 240));
      // 222 on both sides leaves 580 of the 1024 pixels for the keys' panel.
      EXPECT_EQ(scene_rect(harness_->find(QStringLiteral("keyboard_panel"))).x(), 222);
    } else {
      EXPECT_EQ(keyboard, nullptr);
      EXPECT_EQ(panel.y(), (600 - panel.height()) / 2);
    }
  }
  // List page: header of the close button, the page 336 high.
  state_->set_wifi_state(WifiState::network_list);
  // Adds up to 424: padding, header, gap, page and padding. The panel then starts at (600 - 424) /
  // 2 = 88.
  EXPECT_EQ(scene_rect(find("wifi_panel")).height(), 20 + 32 + 16 + 336 + 20);
  // 428 leaves 52 of the panel's 480 pixels: 32 for the button and 20 for the padding.
  EXPECT_EQ(scene_rect(find("wifi_close_button")).topLeft(),
            QPointF(272 + 428, scene_rect(find("wifi_panel")).y() + 20));
}

TEST_F(WifiModalTest, KeyboardModesOutliveTheModal) {
  state_->set_wifi_modal_visible(true);
  state_->set_wifi_selected_ssid(QStringLiteral("Office"));
  state_->set_wifi_state(WifiState::password_entry);
  tap_key("symbol");
  tap_key("shift_right");
  // A QPointer turns null when its object is deleted, so the check below tells a destroyed
  // keyboard from a merely hidden one.
  QPointer<QObject> first = find("on_screen_keyboard");
  tap(find("wifi_close_button"));
  harness_->settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(keyboard_->symbol_mode());
  EXPECT_TRUE(keyboard_->shift_active());

  state_->set_wifi_modal_visible(true);
  state_->set_wifi_state(WifiState::password_entry);
  // A new keyboard, which has to take both modes from the KeyboardGlobal when it is created.
  QObject* again = find("on_screen_keyboard");
  ASSERT_NE(again, nullptr);
  auto* q = harness_->find(QStringLiteral("keyboard_key_q"));
  EXPECT_EQ(q->findChild<QObject*>(QStringLiteral("keyboard_label_face"))->property("text").toString(),
            QStringLiteral("!"));
  tap_key("q");
  EXPECT_EQ(state_->wifi_password(), QStringLiteral("!"));
  // The one key used up the shift, while symbol mode stays until it is switched off.
  EXPECT_FALSE(keyboard_->shift_active());
  EXPECT_TRUE(keyboard_->symbol_mode());
  keyboard_->set_symbol_mode(false);
}

TEST_F(WifiModalTest, PixelsOfTheListPage) {
  open_and_scan();
  ASSERT_TRUE(wait_for_state(1));
  // Choosing Guest leaves Office unchosen, so both row colours can be read from one page.
  tap(row(QStringLiteral("Guest")));
  harness_->move({5, 5});
  // Outlasts the 150 ms colour fade, so the pixels show final colours.
  QTest::qWait(200);
  const QRectF list = scene_rect(find("wifi_list_panel"));
  const QRectF panel = scene_rect(find("wifi_panel"));
  const QRectF guest = scene_rect(row(QStringLiteral("Guest")));
  const QRectF office = scene_rect(row(QStringLiteral("Office")));
  const auto at = [&](QPointF point) { return harness_->pixel(point.toPoint()); };
  EXPECT_TRUE(near(at(panel.topLeft() + QPointF(240, 40)), QColor(0x1e, 0x29, 0x3b))) << "panel";
  EXPECT_TRUE(near(at(list.bottomLeft() + QPointF(200, -10)), QColor(0x0f, 0x17, 0x2a))) << "list background";
  // Read 4 pixels below the row's top edge, above its text and icons.
  EXPECT_TRUE(near(at(guest.topLeft() + QPointF(200, 4)), QColor(0x3b, 0x82, 0xf6))) << "chosen row";
  EXPECT_TRUE(near(at(office.topLeft() + QPointF(200, 4)), QColor(0x0f, 0x17, 0x2a))) << "other row";
  const QRectF connect_button = scene_rect(find("wifi_list_connect_button"));
  EXPECT_TRUE(near(at(connect_button.topLeft() + QPointF(12, 22)), QColor(0x22, 0xc5, 0x5e))) << "connect";
  const QRectF rescan = scene_rect(find("wifi_rescan_button"));
  EXPECT_TRUE(near(at(rescan.topLeft() + QPointF(12, 22)), QColor(0x33, 0x41, 0x55))) << "rescan";
  // Held: the pressed shade (value divided by 1.2) after the 150 ms fade; nothing happens until release.
  harness_->press(connect_button.center().toPoint());
  QTest::qWait(250);
  // The green divided by 1.2 and cut to whole numbers: 34, 197 and 94 become 28, 164 and 78, which
  // is 0x1c, 0xa4 and 0x4e.
  EXPECT_TRUE(near(at(connect_button.topLeft() + QPointF(12, 22)), QColor(0x1c, 0xa4, 0x4e))) << "connect, held";
  EXPECT_EQ(state_->wifi_state(), 1);
  // The black backdrop with alpha 192 leaves 63/255 of the window's colour. Whole-number division
  // gives (3, 5, 10), and the tolerance of 3 takes up the rounding.
  EXPECT_TRUE(near(at({100, 300}), QColor(0x0f * 63 / 255, 0x17 * 63 / 255, 0x2a * 63 / 255), 3)) << "dimmed";
}

TEST_F(WifiModalTest, RowsKeepSignalAndLockAtTheRightEnd) {
  struct Case {
    int signal;
    bool secured;
    const char* icon;
    QString percent;
  };
  // 39 and 40 stand on either side of the change of icon; 0 and 100 are the ends of the range,
  // with the narrowest and the widest number.
  const Case cases[] = {
      {39, true, "wifi-off", QStringLiteral("39%")},
      {40, false, "wifi", QStringLiteral("40%")},
      {0, true, "wifi-off", QStringLiteral("0%")},
      {100, false, "wifi", QStringLiteral("100%")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    // Creates the row by itself, without the modal, so that its width of 432 is fixed and the
    // positions below can be computed.
    auto* row_item = item(harness_->create_qml(
        QStringLiteral(
            "WifiNetworkRow { width: 432; ssid: \"A very long network name that cannot fit in its column at all\";"
            " signal_percent: %1; secured: %2 }")
            .arg(c.signal)
            .arg(c.secured ? "true" : "false")));
    ASSERT_NE(row_item, nullptr);
    harness_->settle();
    auto* icon = row_item->findChild<QQuickItem*>(QStringLiteral("wifi_row_signal_icon"));
    EXPECT_EQ(icon->property("name").toString(), QLatin1StringView(c.icon));
    EXPECT_EQ(QRectF(icon->position(), icon->size()), QRectF(16, 17, 22, 22));
    auto* percent = row_item->findChild<QQuickItem*>(QStringLiteral("wifi_row_signal"));
    EXPECT_EQ(percent->property("text").toString(), c.percent);
    auto* name = row_item->findChild<QQuickItem*>(QStringLiteral("wifi_row_name"));
    EXPECT_TRUE(name->property("truncated").toBool()) << "a long name is elided";
    // 16 of margin, 22 of icon and 12 of gap.
    EXPECT_EQ(name->x(), 50);
    // Searched through the visual children, two levels below the row. It stays null when the row
    // has no lock, which is expected for an open network.
    QQuickItem* lock = nullptr;
    for (QQuickItem* child : row_item->childItems()) {
      for (QQuickItem* inner : child->childItems()) {
        if (inner->objectName() == QStringLiteral("wifi_row_lock")) lock = inner;
      }
    }
    if (c.secured) {
      ASSERT_NE(lock, nullptr);
      // The lock, 18 wide, ends 16 before the right edge: 432 - 16 - 18 = 398.
      EXPECT_EQ(lock->mapToItem(row_item, QPointF(0, 0)), QPointF(432 - 16 - 18, 19));
      // The number ends 12 before the lock, at 386. Without a lock it moves out to 416.
      EXPECT_EQ(percent->x() + percent->width(), 432 - 16 - 18 - 12);
    } else {
      EXPECT_EQ(lock, nullptr);
      EXPECT_EQ(percent->x() + percent->width(), 432 - 16);
    }
    // The name takes the width that is left and ends 12 before the number, so a long name is cut
    // and does not push the number or the lock away.
    EXPECT_EQ(name->x() + name->width() + 12, percent->x());
    row_item->setVisible(false);
  }
}

TEST_F(WifiModalTest, PixelsOfThePasswordPage) {
  state_->set_wifi_modal_visible(true);
  state_->set_wifi_selected_ssid(QStringLiteral("Office"));
  state_->set_wifi_state(WifiState::password_entry);
  harness_->move({5, 5});
  QTest::qWait(200);
  const auto at = [&](QPointF point) { return harness_->pixel(point.toPoint()); };
  const QRectF frame = scene_rect(find("wifi_password_frame"));
  // Kept relative to the panel, because the banner makes the panel higher and the centred block
  // then moves in the window.
  const double frame_in_panel = frame.y() - scene_rect(find("wifi_panel")).y();
  EXPECT_TRUE(near(at(frame.topLeft() + QPointF(200, 0.5)), QColor(0x3b, 0x82, 0xf6))) << "focused frame";
  EXPECT_TRUE(near(at(frame.topLeft() + QPointF(200, 24)), QColor(0x0f, 0x17, 0x2a))) << "field";
  const QRectF connect_button = scene_rect(find("wifi_password_connect_button"));
  // Grey as long as the password is empty; the same spot turns green once a letter is typed.
  EXPECT_TRUE(near(at(connect_button.topLeft() + QPointF(12, 22)), QColor(0x64, 0x74, 0x8b))) << "connect, empty";
  const QRectF board = scene_rect(harness_->find(QStringLiteral("keyboard_panel")));
  EXPECT_TRUE(near(at(board.topLeft() + QPointF(20, 220)), QColor(0x1e, 0x29, 0x3b))) << "keyboard panel";

  tap_key("a");
  // Set directly, which shows the banner without a failed attempt.
  state_->set_wifi_message(QStringLiteral("Verbindung fehlgeschlagen"));
  harness_->move({5, 5});
  QTest::qWait(250);
  // Measured again, since the banner has moved the button.
  const QRectF moved_button = scene_rect(find("wifi_password_connect_button"));
  EXPECT_TRUE(near(at(moved_button.topLeft() + QPointF(12, 22)), QColor(0x22, 0xc5, 0x5e))) << "connect, typed";
  const QRectF banner = scene_rect(find("wifi_status_banner"));
  // The panel's width of 480 less 20 of padding on each side.
  EXPECT_EQ(banner.size(), QSizeF(440, 40));
  EXPECT_TRUE(near(at(banner.topLeft() + QPointF(6, 20)), QColor(0xef, 0x44, 0x44))) << "banner";
  // 56 is the banner's height of 40 and a gap of 16.
  EXPECT_EQ(scene_rect(find("wifi_password_frame")).y() - scene_rect(find("wifi_panel")).y(), frame_in_panel + 56)
      << "the form moves down";
}

}  // namespace
}  // namespace ui
