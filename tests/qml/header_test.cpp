// The header band: its colours in each state, and the 4-second hold on the clock pictogram that
// opens the admin PIN login.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/translation_global.h"

namespace ui {
namespace {

using testing::Harness;
using testing::near;

// The expected colours are written out as literals rather than read from the scene, so a change of
// colour in the QML makes these tests fail instead of moving both sides of the comparison
// together.
const QColor kHeader(0x1e, 0x29, 0x3b);
const QColor kRule(0x33, 0x41, 0x55);
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kYellow(0xea, 0xb3, 0x08);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kRed(0xef, 0x44, 0x44);
const QPoint kClockButton(44, 32);  // centre of the 40 x 40 hold button at (24, 12)

// The fixture starts a fresh harness for each test and borrows the state, the header and the hold
// timer from it. Tests drive the header through real pointer events and tick(), then read the
// result from properties and pixels.
class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    // The fatal assertion leaves SetUp before the harness is dereferenced on the next line, and
    // googletest then skips the test body.
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    header_ = harness_->find(QStringLiteral("header_bar"));
    timer_ = harness_->find(QStringLiteral("admin_hold_timer"));
    // holding(), held_ms() and tick() use these two pointers without a check of their own, so a
    // renamed object has to stop the test here.
    ASSERT_NE(header_, nullptr);
    ASSERT_NE(timer_, nullptr);
  }

  // A null or non-visual object comes back as null, because qobject_cast yields null for both.
  QQuickItem* item(const char* name) const {
    return qobject_cast<QQuickItem*>(harness_->find(QString::fromLatin1(name)));
  }

  // A pixel at a point given in the view-box units (24 x 24) of an icon.
  QColor icon_pixel(const char* icon_name, qreal vx, qreal vy) {
    const QQuickItem* icon = item(icon_name);
    // Scales from the 24-unit view box to the drawn size. For the 28 px clock icon at (30, 18),
    // the point (12, 3) becomes (14, 3.5) inside the icon and (44, 21.5) in the scene, and the
    // cast then samples pixel (44, 21).
    const qreal k = icon->width() / 24;
    const QPointF at = icon->mapToScene(QPointF(vx * k, vy * k));
    return harness_->pixel(QPoint(static_cast<int>(at.x()), static_cast<int>(at.y())));
  }

  // One trigger of the hold timer, as 100 ms of holding would give.
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // Emits the timer's signal by name, so its handler runs at once and no real time has to
      // pass. A failed assertion leaves only this helper, not the calling test, although the
      // failure is still recorded.
      ASSERT_TRUE(QMetaObject::invokeMethod(timer_, "triggered"));
    }
  }

  // A property that does not exist would read as false here and as 0 below. The tests therefore
  // also expect true and 3900 at some point, which a misspelt name could not give.
  bool holding() const { return header_->property("admin_hold_active").toBool(); }
  int held_ms() const { return header_->property("admin_hold_ms").toInt(); }

  // Owns the window and the scene; the raw pointers below are borrowed from it and must not be
  // used once it is gone.
  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  QObject* header_ = nullptr;
  QObject* timer_ = nullptr;
};

TEST_F(HeaderTest, BandRuleAndPlacesAreFixed) {
  EXPECT_TRUE(near(harness_->pixel({500, 30}), kHeader));
  EXPECT_TRUE(near(harness_->pixel({500, 62}), kHeader));
  // The first, a middle and the last pixel column of the 1024 px window, so the rule has to run
  // from edge to edge. It takes row 63, the last of the 64 px band.
  for (const int x : {0, 500, 1023}) {
    EXPECT_TRUE(near(harness_->pixel({x, 63}), kRule)) << x;
  }
  EXPECT_TRUE(near(harness_->pixel({500, 64}), QColor(0x0f, 0x17, 0x2a))) << "the screen area starts below the rule";

  const QQuickItem* header = item("header_bar");
  EXPECT_EQ(header->size(), QSizeF(1024, 64));
  EXPECT_EQ(item("admin_hold_button")->mapToScene({0, 0}), QPointF(24, 12));
  // The 28 px icon is centred in the 40 px button: (40 - 28) / 2 = 6, which gives 24 + 6 = 30 and
  // 12 + 6 = 18.
  EXPECT_EQ(item("admin_hold_icon")->mapToScene({0, 0}), QPointF(30, 18));
  EXPECT_EQ(item("admin_hold_icon")->width(), 28);
  EXPECT_EQ(item("title_text")->x(), 76);
  EXPECT_EQ(item("wifi_icon")->mapToScene({0, 0}).y(), 22);
  EXPECT_EQ(item("server_icon")->mapToScene({0, 0}).y(), 23);
  const QQuickItem* status = item("server_status_text");
  EXPECT_DOUBLE_EQ(status->mapToScene({status->width(), 0}).x(), 1000) << "the right group ends 24 px from the edge";
  // The server icon starts 36 px to the right of the wifi icon's left edge, with no space beyond
  // that.
  EXPECT_DOUBLE_EQ(item("server_icon")->mapToScene({0, 0}).x(), item("wifi_icon")->mapToScene({20 + 16, 0}).x());
}

TEST_F(HeaderTest, TitleFollowsTheTranslationNotTheWindowTitle) {
  const QQuickItem* title = item("title_text");
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Time Terminal"));
  EXPECT_EQ(title->property("color").value<QColor>(), QColor(0xf1, 0xf5, 0xf9));
  EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 22);
  EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::Bold);
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);

  // "Time Terminal" in both languages, so only another text tells a bound title from a fixed one.
  TranslationGlobal& texts = *harness_->main().translation_global();
  // Fatal, because the checks below mean nothing if the new text was not accepted.
  ASSERT_TRUE(texts.set_text("app_title", "Zeiterfassung"));
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Zeiterfassung"));
  EXPECT_EQ(harness_->window()->title(), QStringLiteral("Time Terminal")) << "the window title is a literal";
}

TEST_F(HeaderTest, StatusTextIsTheTranslationOfTheServerState) {
  TranslationGlobal& texts = *harness_->main().translation_global();
  // Both texts are replaced by words that differ from the defaults, so the label can only show
  // them by looking them up. The state has not been touched yet, so the first expectation also
  // fixes offline as the starting value.
  ASSERT_TRUE(texts.set_text("online", "erreichbar"));
  ASSERT_TRUE(texts.set_text("offline", "nicht erreichbar"));
  const QQuickItem* text = item("server_status_text");
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("nicht erreichbar"));
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  state_->set_server_online(true);
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("erreichbar"));
  // The box takes the text's own width, so the group still ends 24 px from the right edge.
  EXPECT_DOUBLE_EQ(text->mapToScene({text->width(), 0}).x(), 1000);
}

TEST_F(HeaderTest, ConnectionStateColoursAndNames) {
  struct Case {
    bool wifi;
    bool server;
    const char* wifi_name;
    QColor wifi_colour;
    QColor server_colour;
    const char* server_text;
  };
  // All four combinations of the two flags. The two mixed rows matter most: an icon bound to the
  // wrong flag would still pass when both flags are equal.
  const Case cases[] = {
      {false, false, "wifi-off", kRed, kRed, "Offline"},
      {true, false, "wifi", kGreen, kRed, "Offline"},
      {false, true, "wifi-off", kRed, kGreen, "Online"},
      {true, true, "wifi", kGreen, kGreen, "Online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("wifi ") + (c.wifi ? "on" : "off") + ", server " + (c.server ? "on" : "off"));
    state_->set_wifi_connected(c.wifi);
    state_->set_server_online(c.server);
    EXPECT_EQ(item("wifi_icon")->property("name").toString(), QString::fromLatin1(c.wifi_name));
    EXPECT_TRUE(near(icon_pixel("wifi_icon", 12.5, 5.5), c.wifi_colour));   // upper band, in both shapes
    EXPECT_TRUE(near(icon_pixel("server_icon", 12, 14), c.server_colour));  // body of the cloud
    const QQuickItem* text = item("server_status_text");
    EXPECT_EQ(text->property("text").toString(), QString::fromLatin1(c.server_text));
    EXPECT_EQ(text->property("color").value<QColor>(), c.server_colour);
  }
}

TEST_F(HeaderTest, AFourSecondHoldOpensTheLoginOnce) {
  // Connected before the press, but counted only after the clear() further down.
  QSignalSpy opened(state_, &AppState::admin_login_visibleChanged);
  EXPECT_TRUE(near(icon_pixel("admin_hold_icon", 12, 3), kBlue));

  harness_->press(kClockButton);
  EXPECT_TRUE(holding());
  EXPECT_TRUE(timer_->property("running").toBool());
  // tick() replaces the clock, so 40 ticks stand for 4 seconds only if the timer really repeats
  // every 100 ms: 40 x 100 = 4000. These checks tie the simulated hold to real time.
  EXPECT_EQ(timer_->property("interval").toInt(), 100);
  EXPECT_TRUE(timer_->property("repeat").toBool());
  EXPECT_TRUE(near(icon_pixel("admin_hold_icon", 12, 3), kYellow)) << "the pictogram turns yellow while held";

  // 39 x 100 ms = 3900 ms, one tick short of the limit, so the login must still be closed.
  tick(39);
  EXPECT_EQ(held_ms(), 3900);
  EXPECT_FALSE(state_->admin_login_visible());
  tick();
  EXPECT_TRUE(state_->admin_login_visible()) << "the 40th tick, 4.0 s after the touch";
  EXPECT_FALSE(holding());
  EXPECT_EQ(held_ms(), 0);
  EXPECT_FALSE(timer_->property("running").toBool());
  // Blue again, seen through the dim of the login modal that has just opened over the header.
  EXPECT_TRUE(near(icon_pixel("admin_hold_icon", 12, 3), testing::blend(QColor(0, 0, 0, 204), kBlue)));

  // Holding on changes nothing more: the hold has ended, a new touch is needed.
  state_->set_admin_login_visible(false);
  // Cleared after the login is closed, because closing it emits the same signal. What is counted
  // from here on comes from the release alone.
  opened.clear();
  harness_->release(kClockButton);
  EXPECT_EQ(opened.count(), 0);
  EXPECT_FALSE(state_->admin_login_visible());
}

// Three holds in a row: one released after 3500 ms, one cancelled after 3000 ms and one completed.
// Were the count carried over, the first two would reach 40 ticks between them (35 + 30 = 65) and
// open the login too early.
TEST_F(HeaderTest, ReleasingOrCancellingEarlyOpensNothingAndTheNextHoldStartsAgain) {
  harness_->press(kClockButton);
  tick(35);
  harness_->release(kClockButton);
  EXPECT_FALSE(holding());
  EXPECT_EQ(held_ms(), 0);
  EXPECT_FALSE(timer_->property("running").toBool());
  EXPECT_FALSE(state_->admin_login_visible());

  harness_->press(kClockButton);
  tick(30);
  // The press is cancelled: another item takes the pointer over.
  auto* other = qobject_cast<QQuickItem*>(harness_->find(QStringLiteral("title_text")));
  // This event is never delivered. It only gives access to the pointer's grab state, so that the
  // exclusive grab can be handed to another item, which is how Qt Quick cancels a press without a
  // release.
  QMouseEvent steal(QEvent::MouseMove, QPointF(kClockButton), QPointF(kClockButton), QPointF(kClockButton),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  steal.setExclusiveGrabber(steal.point(0), other);
  harness_->settle();
  EXPECT_FALSE(holding());
  EXPECT_EQ(held_ms(), 0);
  EXPECT_FALSE(state_->admin_login_visible());
  // The button is still down for the harness after the stolen grab, so it is released before the
  // next press.
  harness_->release(kClockButton);

  harness_->press(kClockButton);
  tick(39);
  EXPECT_FALSE(state_->admin_login_visible()) << "the count started again from 0";
  tick();
  EXPECT_TRUE(state_->admin_login_visible());
  harness_->release(kClockButton);
}

TEST_F(HeaderTest, MovingTheFingerKeepsTheHold) {
  harness_->press(kClockButton);
  tick(20);
  harness_->move({50, 40});
  // The button covers x 24 to 64 and y 12 to 52, so the first move stays on it and this one leaves
  // it by far. The 20 ticks before and the 20 after must still add up to 40.
  harness_->move({300, 300});  // even off the button
  EXPECT_TRUE(holding());
  tick(20);
  EXPECT_TRUE(state_->admin_login_visible());
  harness_->release({300, 300});
}

TEST_F(HeaderTest, TheHoldWorksOnEveryScreen) {
  // Switches away from the idle screen first, to show that the hold does not depend on it.
  state_->set_current_screen(Screen::admin);
  harness_->press(kClockButton);
  tick(40);
  EXPECT_TRUE(state_->admin_login_visible());
  harness_->release(kClockButton);
}

TEST_F(HeaderTest, TheRealTimerOpensTheLoginAfterFourSeconds) {
  harness_->press(kClockButton);
  // The one test that lets the timer run by itself. The login must be closed after 3.5 s and open
  // within the next 1.5 s, a window wide enough for a slow machine.
  QTest::qWait(3500);
  EXPECT_FALSE(state_->admin_login_visible());
  EXPECT_TRUE(holding());
  QSignalSpy opened(state_, &AppState::admin_login_visibleChanged);
  ASSERT_TRUE(opened.wait(1500));
  EXPECT_TRUE(state_->admin_login_visible());
  EXPECT_FALSE(holding());
  // The pointer is still down, and 300 ms leave room for three more ticks, so a timer that went on
  // running would have time to show itself.
  QTest::qWait(300);
  EXPECT_EQ(opened.count(), 1);
  harness_->release(kClockButton);
}

}  // namespace
}  // namespace ui
