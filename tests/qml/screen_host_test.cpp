// The screen area shows exactly the screen selected by current_screen, built afresh when selected.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace ui {
namespace {

using testing::Harness;

// The order matters: present() reports in it, and the switch test expects builds and removals in
// it. It is not the order of the numbers: PinScreen (4) stands before ActionScreen (2). Each name
// with "_slot" added must also name an item in the window.
const std::vector<QString> kScreens = {
    QStringLiteral("IdleScreen"),      QStringLiteral("AuthScreen"),
    QStringLiteral("PinScreen"),       QStringLiteral("ActionScreen"),
    QStringLiteral("SuccessScreen"),   QStringLiteral("ErrorScreen"),
    QStringLiteral("NoConfigScreen"),  QStringLiteral("FingerprintEnrollDialog"),
    QStringLiteral("NfcEnrollDialog"), QStringLiteral("AdminScreen"),
};

class ScreenHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
  }

  // The screens that exist now.
  std::vector<std::string> present() const {
    std::vector<std::string> names;
    for (const QString& name : kScreens) {
      // Adds the name once per instance, so a screen built twice appears twice and fails the
      // comparisons with a single name.
      for (std::size_t i = 0; i < harness_->find_all(name).size(); ++i) {
        names.push_back(name.toStdString());
      }
    }
    return names;
  }

  QQuickItem* screen(const QString& name) const { return qobject_cast<QQuickItem*>(harness_->find(name)); }

  // Settles after the write, so that callers look at the screens only once the switch has been
  // carried out.
  void select(int value) {
    state_->set_current_screen(value);
    harness_->settle();
  }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
};

TEST_F(ScreenHostTest, EachValueSelectsExactlyItsScreen) {
  const std::map<int, std::string> expected = {
      {0, "IdleScreen"},      {1, "AuthScreen"},    {2, "ActionScreen"},   {4, "PinScreen"},
      {5, "ErrorScreen"},     {6, "SuccessScreen"}, {7, "NoConfigScreen"}, {8, "FingerprintEnrollDialog"},
      {9, "NfcEnrollDialog"}, {10, "AdminScreen"},
  };
  EXPECT_EQ(present(), std::vector<std::string>{"IdleScreen"}) << "idle from the start";
  // The values 3, 11, 12 and 255 have no entry in the map and must leave the area empty. The last
  // 0 checks that a screen comes back after such a value.
  for (const int value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 0}) {
    SCOPED_TRACE(value);
    select(value);
    const auto found = expected.find(value);
    if (found == expected.end()) {
      EXPECT_TRUE(present().empty());
      // With no screen shown, a point at y 330 lies below the 64 pixel header and shows the
      // background, while y 30 lies inside the header.
      EXPECT_TRUE(testing::near(harness_->pixel({512, 330}), QColor(0x0f, 0x17, 0x2a)));
      EXPECT_TRUE(testing::near(harness_->pixel({512, 30}), QColor(0x1e, 0x29, 0x3b))) << "the header stays";
    } else {
      EXPECT_EQ(present(), std::vector<std::string>{found->second});
    }
  }
}

TEST_F(ScreenHostTest, AScreenFillsTheAreaBelowTheHeader) {
  for (const int value : {0, 2, 10}) {
    select(value);
    const QQuickItem* area = screen(QStringLiteral("screen_area"));
    ASSERT_NE(area, nullptr);
    // The header takes the top 64 pixels and the area the other 536, which makes a window height
    // of 600.
    EXPECT_EQ(area->mapToScene({0, 0}), QPointF(0, 64));
    EXPECT_EQ(area->size(), QSizeF(1024, 536));
    const auto names = present();
    ASSERT_EQ(names.size(), 1u);
    const QQuickItem* shown = screen(QString::fromStdString(names.front()));
    EXPECT_EQ(shown->mapToScene({0, 0}), QPointF(0, 64)) << names.front();
    EXPECT_EQ(shown->size(), QSizeF(1024, 536)) << names.front();
  }
}

TEST_F(ScreenHostTest, TheSameValueKeepsTheScreenAndAReturnBuildsAFreshOne) {
  select(2);
  // A QPointer turns null when its object is destroyed, so the test can ask about the old screen
  // without touching freed memory.
  QPointer<QQuickItem> first = screen(QStringLiteral("ActionScreen"));
  ASSERT_NE(first, nullptr);
  // The marker is a dynamic property held by this one instance, so it tells whether a later lookup
  // finds the same object or a new one.
  first->setProperty("marker", 1);

  select(2);
  EXPECT_EQ(screen(QStringLiteral("ActionScreen")), first.data()) << "writing the same value rebuilds nothing";
  EXPECT_EQ(first->property("marker").toInt(), 1);

  select(0);
  EXPECT_TRUE(first.isNull()) << "a screen no longer selected is destroyed";
  select(2);
  QQuickItem* fresh = screen(QStringLiteral("ActionScreen"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->property("marker").isValid()) << "2 -> 0 -> 2 gives a fresh screen";
}

// Every slot reports when its screen enters or leaves it, in the order the switch happens.
TEST_F(ScreenHostTest, ASwitchBuildsAndRemovesInListOrder) {
  // Declared before `listening`, so it is destroyed after it: the handlers write to this list by
  // reference and must be disconnected first.
  std::vector<std::string> events;
  QObject listening;  // ends the connections with the test, before the window goes
  for (const QString& name : kScreens) {
    auto* slot = qobject_cast<QQuickItem*>(harness_->find(name + QStringLiteral("_slot")));
    ASSERT_NE(slot, nullptr) << name.toStdString();
    QObject::connect(slot, &QQuickItem::childrenChanged, &listening, [&events, slot, name] {
      // The signal comes after the change, so an empty slot means its screen has just left and a
      // filled one that it has just entered.
      events.push_back((slot->childItems().isEmpty() ? "-" : "+") + name.toStdString());
    });
  }
  const struct {
    int from;
    int to;
    std::vector<std::string> order;
  } cases[] = {
      {10, 0, {"+IdleScreen", "-AdminScreen"}},
      {0, 4, {"-IdleScreen", "+PinScreen"}},
      {4, 2, {"-PinScreen", "+ActionScreen"}},
      {2, 4, {"+PinScreen", "-ActionScreen"}},
      {6, 5, {"-SuccessScreen", "+ErrorScreen"}},
      {5, 6, {"+SuccessScreen", "-ErrorScreen"}},
      {2, 3, {"-ActionScreen"}},
      {3, 10, {"+AdminScreen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    select(c.from);
    // Drops the events of reaching the starting screen, so that only the switch under test is
    // compared.
    events.clear();
    select(c.to);
    EXPECT_EQ(events, c.order);
  }
}

TEST_F(ScreenHostTest, AnOpenModalSurvivesAScreenSwitch) {
  state_->set_admin_login_visible(true);
  harness_->settle();
  QPointer<QObject> content = harness_->find(QStringLiteral("PinLoginModalContent"));
  ASSERT_NE(content, nullptr);
  // Marks this instance, so the check after two switches shows that the content was kept and not
  // rebuilt.
  content->setProperty("marker", 1);
  select(2);
  select(10);
  ASSERT_FALSE(content.isNull());
  EXPECT_EQ(content->property("marker").toInt(), 1);
}

}  // namespace
}  // namespace ui
