// The three modal layers: their dim levels and stacking, their inputs and two-way links with
// AppState, and the order of writes of the root handlers that answer their requests.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <string>

#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace ui {
namespace {

using testing::blend;
using testing::ChangeRecorder;
using testing::Harness;
using testing::near;

// The opaque colours are what lies beneath a modal, and the two black ones are the dims laid over
// it. Alpha 192 lets 63/255, about a quarter, of the colour below through; alpha 204 lets 51/255,
// a fifth, through.
const QColor kHeader(0x1e, 0x29, 0x3b);
const QColor kArea(0x0f, 0x17, 0x2a);
const QColor kDim192(0, 0, 0, 192);
const QColor kDim204(0, 0, 0, 204);

// Each test starts its own UI and looks the three modals up once, before anything is shown. That
// works because the modal items exist while closed; what comes and goes with the visible flags is
// their content, which the tests therefore look up afresh.
class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    state_->set_current_screen(Screen::none);  // a bare screen area, so every pixel below is known
    wifi_ = harness_->find(QStringLiteral("wifi_modal"));
    update_ = harness_->find(QStringLiteral("update_modal"));
    login_ = harness_->find(QStringLiteral("pin_login_modal"));
    // A fatal failure in SetUp keeps the test body from running, so the bodies use these pointers
    // without checking them.
    ASSERT_NE(wifi_, nullptr);
    ASSERT_NE(update_, nullptr);
    ASSERT_NE(login_, nullptr);
  }

  // The harness is the one owned object here. The raw pointers below are obtained through it and
  // are not deleted by the fixture.
  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  QObject* wifi_ = nullptr;
  QObject* update_ = nullptr;
  QObject* login_ = nullptr;
};

TEST_F(ModalTest, ClosedModalsAreTransparentAndEmpty) {
  EXPECT_TRUE(near(harness_->pixel({500, 30}), kHeader));
  EXPECT_TRUE(near(harness_->pixel({500, 300}), kArea));
  for (const char* content : {"WifiModalContent", "UpdateModalContent", "PinLoginModalContent"}) {
    EXPECT_EQ(harness_->find(QString::fromLatin1(content)), nullptr) << content;
  }
  // A closed modal still spans the whole 1024 x 600 window. The pixels above show that it paints
  // nothing there.
  for (QObject* modal : {wifi_, update_, login_}) {
    const auto* item = qobject_cast<QQuickItem*>(modal);
    EXPECT_EQ(item->mapToScene({0, 0}), QPointF(0, 0));
    EXPECT_EQ(item->size(), QSizeF(1024, 600));
  }
}

TEST_F(ModalTest, EachShownModalDimsTheWholeWindowAtItsLevel) {
  // The flag is the AppState property that shows the modal, and content is the name under which
  // its content is found while it is shown.
  struct Case {
    const char* flag;
    const char* content;
    QColor dim;
  };
  const Case cases[] = {
      {"wifi_modal_visible", "WifiModalContent", kDim192},
      {"update_modal_visible", "UpdateModalContent", kDim192},
      {"admin_login_visible", "PinLoginModalContent", kDim204},
  };
  // The probes lie outside every modal's panel: beside it, or above the login panel's top edge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // The flag is written by name through Qt's property system, so one loop body serves the three
    // modals.
    state_->setProperty(c.flag, true);
    EXPECT_TRUE(near(harness_->pixel({500, 10}), blend(c.dim, kHeader))) << "the header is dimmed too";
    // Row 63 is the last one above the screen area and has a line colour of its own, so this probe
    // shows the dim reaching the header's lower edge.
    EXPECT_TRUE(near(harness_->pixel({150, 63}), blend(c.dim, QColor(0x33, 0x41, 0x55))));
    // Beside the middle, where the modals' panels lie.
    EXPECT_TRUE(near(harness_->pixel({100, 300}), blend(c.dim, kArea)));
    EXPECT_NE(harness_->find(QString::fromLatin1(c.content)), nullptr);
    state_->setProperty(c.flag, false);
    // The content is expected to be gone after the event loop has settled, not directly after the
    // flag is cleared.
    harness_->settle();
    EXPECT_EQ(harness_->find(QString::fromLatin1(c.content)), nullptr);
    EXPECT_TRUE(near(harness_->pixel({500, 10}), kHeader));
  }
}

// Siblings of equal z paint in child order, so a higher index in the window's child list lies
// further on top. The pixel checks then confirm that a lower layer's dim stays in effect beneath a
// higher one.
TEST_F(ModalTest, ModalsStackLoginOverUpdateOverWifiAndTheirDimsAddUp) {
  const QList<QQuickItem*> layers = harness_->window()->contentItem()->childItems();
  const auto index = [&](QObject* modal) { return layers.indexOf(qobject_cast<QQuickItem*>(modal)); };
  const auto header = layers.indexOf(qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("header_bar"))));
  const auto area = layers.indexOf(qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("screen_area"))));
  // indexOf gives -1 for an item that is not in the list. With the header known to be at 0 or
  // above, the strictly rising chain below also proves that the other four items were found.
  ASSERT_GE(header, 0);
  EXPECT_LT(header, area);
  EXPECT_LT(area, index(wifi_));
  EXPECT_LT(index(wifi_), index(update_));
  EXPECT_LT(index(update_), index(login_));

  state_->set_wifi_modal_visible(true);
  state_->set_admin_login_visible(true);
  // The blends are nested from the bottom up: area, WiFi dim, login dim. The area's blue of 42
  // becomes about 10 and then 2. Rounding to whole channel values at each layer is why a tolerance
  // of 1 is passed.
  EXPECT_TRUE(near(harness_->pixel({100, 300}), blend(kDim204, blend(kDim192, kArea)), 1));
  state_->set_update_modal_visible(true);
  EXPECT_TRUE(near(harness_->pixel({500, 10}), blend(kDim204, blend(kDim192, blend(kDim192, kHeader))), 1));

  // Closing the WiFi modal leaves the login modal as it was.
  QPointer<QObject> login_content = harness_->find(QStringLiteral("PinLoginModalContent"));
  ASSERT_NE(login_content, nullptr);
  state_->set_wifi_modal_visible(false);
  harness_->settle();
  // A QPointer turns null when its object is destroyed, so this shows that the same content object
  // survived, not that one of the same name was built again.
  EXPECT_FALSE(login_content.isNull());
  EXPECT_EQ(harness_->find(QStringLiteral("WifiModalContent")), nullptr);
}

// The marker is a dynamic property put on one content object. Finding it again means the object is
// the same; an invalid value means a new object has taken its place.
TEST_F(ModalTest, ReopeningAModalGivesFreshContent) {
  state_->set_update_modal_visible(true);
  harness_->find(QStringLiteral("UpdateModalContent"))->setProperty("marker", 1);
  state_->set_update_modal_visible(true);  // the same value rebuilds nothing
  EXPECT_EQ(harness_->find(QStringLiteral("UpdateModalContent"))->property("marker").toInt(), 1);
  state_->set_update_modal_visible(false);
  // Settling lets the closed content go before the next one is built, so the lookup below cannot
  // meet the old object.
  harness_->settle();
  state_->set_update_modal_visible(true);
  ASSERT_NE(harness_->find(QStringLiteral("UpdateModalContent")), nullptr);
  EXPECT_FALSE(harness_->find(QStringLiteral("UpdateModalContent"))->property("marker").isValid());
}

// Here the program writes and the modals are read. The inputs arrive while both modals are still
// closed, so a modal opens with its current values.
TEST_F(ModalTest, InputsFollowAppStateOneWay) {
  state_->set_wifi_message(QStringLiteral("Verbindung fehlgeschlagen"));
  state_->set_wifi_networks({{QStringLiteral("Office"), 70, true}});
  state_->set_update_running(true);
  state_->set_update_log(QStringLiteral("Reading package lists...\n"));
  state_->set_update_reboot_required(true);
  EXPECT_EQ(wifi_->property("message_text").toString(), QStringLiteral("Verbindung fehlgeschlagen"));
  // Comparing pointers shows that the modal uses AppState's own model object and not a copy of its
  // entries.
  EXPECT_EQ(wifi_->property("networks").value<QObject*>(), state_->wifi_networks());
  EXPECT_TRUE(update_->property("in_progress").toBool());
  EXPECT_EQ(update_->property("log_text").toString(), QStringLiteral("Reading package lists...\n"));
  EXPECT_TRUE(update_->property("needs_reboot").toBool());
  EXPECT_FALSE(wifi_->property("shown").toBool());
  state_->set_wifi_modal_visible(true);
  EXPECT_TRUE(wifi_->property("shown").toBool());
}

TEST_F(ModalTest, LinkedMembersAreOneValueOnBothSides) {
  // One linked pair: a property of AppState and the member of the named modal that mirrors it. The
  // values a and b must differ, so that each write in the loop is a real change.
  struct Link {
    const char* app_state;
    const char* modal_name;
    const char* member;
    QVariant a;
    QVariant b;
  };
  const Link links[] = {
      {"wifi_password", "wifi_modal", "password_text", QStringLiteral("geheim"), QStringLiteral("anders")},
      {"wifi_state", "wifi_modal", "page", 2, 3},
      {"wifi_selected_secured", "wifi_modal", "selected_secured", true, false},
      {"wifi_selected_ssid", "wifi_modal", "ssid_text", QStringLiteral("Office"), QStringLiteral("Guest")},
      {"admin_login_message", "pin_login_modal", "message_text", QStringLiteral("Falsche PIN"), QString()},
      {"admin_login_pin", "pin_login_modal", "pin_text", QStringLiteral("12"), QStringLiteral("123")},
  };
  // For wifi_state the values run 2, 3, 2, 3, written in turn by the program and the modal. The
  // second round matters: it shows that a write from the modal's side has not cut the link for
  // later program writes.
  for (const Link& link : links) {
    SCOPED_TRACE(link.app_state);
    QObject* modal = harness_->find(QString::fromLatin1(link.modal_name));
    // Program writes, modal writes, and program writes again: each is seen on the other side.
    state_->setProperty(link.app_state, link.a);
    EXPECT_EQ(modal->property(link.member), link.a);
    modal->setProperty(link.member, link.b);
    EXPECT_EQ(state_->property(link.app_state), link.b);
    state_->setProperty(link.app_state, link.a);
    EXPECT_EQ(modal->property(link.member), link.a);
    modal->setProperty(link.member, link.b);
    EXPECT_EQ(state_->property(link.app_state), link.b);
  }
}

// The link carries the modal's clearing back to AppState. Were the old text still held there,
// setting the same text again would be no change and the modal would stay empty.
TEST_F(ModalTest, AnErrorClearedByTheModalIsShownAgainWhenRepeated) {
  state_->set_admin_login_message(QStringLiteral("Falsche PIN"));
  login_->setProperty("message_text", QString());  // the delete key of the modal
  EXPECT_EQ(state_->admin_login_message(), QString());
  state_->set_admin_login_message(QStringLiteral("Falsche PIN"));
  EXPECT_EQ(login_->property("message_text").toString(), QStringLiteral("Falsche PIN"));
}

// A request raised by a modal, the state before it, and the writes and invocations it causes.
struct HandlerCase {
  const char* label;
  // Runs before the recorder is attached, so its own writes do not show up among the entries.
  std::function<void(AppState&)> prepare;
  const char* modal;
  const char* request;
  QString argument;  // for login_requested
  // The entries in the order they must occur: a bare property name for a changed value, and
  // "invoke ..." for a callback.
  QStringList expected;
};

// The cases share one AppState and run in order, so what one leaves behind is the start of the
// next. The two checks after the loop rely on that.
TEST_F(ModalTest, RootHandlersWriteInTheirOrder) {
  const HandlerCase cases[] = {
      {"wifi close",
       [](AppState& s) {
         // Each member that closing resets first gets a value other than its resting one, so that
         // the reset is a change the recorder can see.
         s.set_wifi_modal_visible(true);
         s.set_wifi_selected_ssid(QStringLiteral("Office"));
         s.set_wifi_password(QStringLiteral("geheim"));
         s.set_wifi_message(QStringLiteral("Fehler"));
       },
       "wifi_modal",
       "close_requested",
       {},
       {"wifi_modal_visible", "wifi_selected_ssid", "wifi_password", "wifi_message"}},
      {"wifi connect, even with empty texts",
       [](AppState&) {},
       "wifi_modal",
       "connect_requested",
       {},
       {"invoke wifi_connect"}},
      {"wifi scan", [](AppState&) {}, "wifi_modal", "scan_requested", {}, {"invoke wifi_scan"}},
      {"update close while running",
       [](AppState& s) {
         s.set_update_modal_visible(true);
         // The running flag is set here but is absent from the expected list: closing must not
         // touch it.
         s.set_update_running(true);
         s.set_update_log(QStringLiteral("log"));
         s.set_update_reboot_required(true);
       },
       "update_modal",
       "close_requested",
       {},
       {"update_modal_visible", "update_log", "update_reboot_required"}},
      {"update reboot",
       [](AppState& s) { s.set_update_modal_visible(true); },
       "update_modal",
       "reboot_requested",
       {},
       {"update_modal_visible", "invoke request_reboot"}},
      {"login close",
       [](AppState& s) {
         s.set_admin_login_visible(true);
         s.set_admin_login_pin(QStringLiteral("12"));
         s.set_admin_login_message(QStringLiteral("Falsche PIN"));
       },
       "pin_login_modal",
       "close_requested",
       {},
       {"admin_login_visible", "admin_login_pin", "admin_login_message"}},
      {"login",
       [](AppState& s) { s.set_admin_login_pin(QStringLiteral("123456")); },
       "pin_login_modal",
       "login_requested",
       QStringLiteral("123456"),
       {"invoke admin_login 123456"}},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare(*state_);
    // A new recorder for each case, made after the preparation, starts with an empty list.
    ChangeRecorder recorder(state_);
    // The callbacks hold a reference to this case's recorder, so they are installed again in each
    // pass. After the loop nothing may trigger them; the last two checks just read state.
    state_->on_wifi_connect([&] { recorder.note(QStringLiteral("invoke wifi_connect")); });
    state_->on_wifi_scan([&] { recorder.note(QStringLiteral("invoke wifi_scan")); });
    state_->on_request_reboot([&] { recorder.note(QStringLiteral("invoke request_reboot")); });
    // The PIN is appended to the note, so the comparison also covers the argument that was passed
    // on.
    state_->on_admin_login([&](const QString& pin) { recorder.note(QStringLiteral("invoke admin_login ") + pin); });
    QObject* modal = harness_->find(QString::fromLatin1(c.modal));
    // The test is for a null string, which is what the {} entries give. An empty but non-null
    // argument would take the other branch.
    if (c.argument.isNull()) {
      // invokeMethod returns false when the name or the arguments match no method, so a renamed
      // request fails here. The call runs directly within one thread, which is why the entries can
      // be read without settling.
      ASSERT_TRUE(QMetaObject::invokeMethod(modal, c.request));
    } else {
      ASSERT_TRUE(QMetaObject::invokeMethod(modal, c.request, Q_ARG(QString, c.argument)));
    }
    EXPECT_EQ(recorder.entries(), c.expected);
  }
  EXPECT_TRUE(state_->update_running()) << "closing the update modal leaves the update running";
  EXPECT_EQ(state_->admin_login_pin(), QStringLiteral("123456")) << "a login attempt changes nothing by itself";
}

// No callbacks are installed. The reboot request must still hide its modal, while the login
// request writes nothing and so leaves its modal open.
TEST_F(ModalTest, WithoutHandlersTheWritesStillHappen) {
  state_->set_update_modal_visible(true);
  ASSERT_TRUE(QMetaObject::invokeMethod(update_, "reboot_requested"));
  EXPECT_FALSE(state_->update_modal_visible());
  state_->set_admin_login_visible(true);
  ASSERT_TRUE(QMetaObject::invokeMethod(login_, "login_requested", Q_ARG(QString, QStringLiteral("1"))));
  EXPECT_TRUE(state_->admin_login_visible());
}

// Closing empties the log but leaves the update running. The log goes from "first line" to empty
// to "second line", so the reopened modal shows just what was added after closing.
TEST_F(ModalTest, ClosingTheUpdateModalWhileRunningShowsOnlyLaterOutput) {
  state_->set_update_modal_visible(true);
  state_->set_update_running(true);
  state_->set_update_log(QStringLiteral("first line\n"));
  ASSERT_TRUE(QMetaObject::invokeMethod(update_, "close_requested"));
  state_->set_update_log(state_->update_log() + QStringLiteral("second line\n"));
  state_->set_update_modal_visible(true);
  EXPECT_EQ(update_->property("log_text").toString(), QStringLiteral("second line\n"));
  EXPECT_TRUE(update_->property("in_progress").toBool());
}

}  // namespace
}  // namespace ui
