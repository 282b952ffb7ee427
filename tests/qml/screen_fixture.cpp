/*
 * Runs a test against a started harness and fails it if Qt warned between SetUp and the start of
 * TearDown. The message handler is a plain function, so warnings go to a mutex-guarded list shared
 * by the process, which take() empties. The colour probes grab the window and scan pixels until
 * one matches.
 */
#include "screen_fixture.h"

#include <QByteArray>
#include <QTest>

#include <mutex>
#include <utility>

#include "ui/apply_translations.h"

namespace ui::testing {

namespace {

std::mutex caught_mutex;
std::vector<std::string> caught;

// Takes the place of the previous handler without calling it, so messages are not passed on while
// a catcher exists.
void catch_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) {
    return;
  }
  const std::lock_guard guard(caught_mutex);
  caught.push_back(text.toStdString());
}

}  // namespace

WarningCatcher::WarningCatcher() : previous_(qInstallMessageHandler(catch_message)) {}

WarningCatcher::~WarningCatcher() {
  qInstallMessageHandler(previous_);
}

std::vector<std::string> WarningCatcher::take() {
  const std::lock_guard guard(caught_mutex);
  return std::exchange(caught, {});
}

void ScreenFixture::SetUp() {
  harness_ = Harness::start();
  ASSERT_NE(harness_, nullptr);
  state_ = harness_->main().app_state_global();
  // Installed after the harness has started, so warnings from the start itself are not counted
  // against the test.
  warnings_ = std::make_unique<WarningCatcher>();
}

void ScreenFixture::TearDown() {
  // The pointer is null when SetUp stopped at its assertion, because TearDown still runs then.
  if (warnings_) {
    EXPECT_EQ(warnings_->take(), std::vector<std::string>{}) << "Qt warned during the test";
  }
  warnings_.reset();
}

QQuickItem* ScreenFixture::item(const QString& name) const {
  return qobject_cast<QQuickItem*>(harness_->find(name));
}

QRectF ScreenFixture::scene_rect(const char* name) const {
  const QQuickItem* found = item(name);
  if (found == nullptr) {
    ADD_FAILURE() << "no item " << name;
    return {};
  }
  return {found->mapToScene({0, 0}), found->size()};
}

int ScreenFixture::count(const char* name) const {
  return static_cast<int>(harness_->find_all(QString::fromLatin1(name)).size());
}

void ScreenFixture::show(int screen) {
  state_->set_current_screen(screen);
  harness_->settle();
}

void ScreenFixture::language(const char* code) {
  ASSERT_TRUE(apply_translations(harness_->main(), code).ok()) << code;
  harness_->settle();
}

void ScreenFixture::finish_fades() {
  // Leaves 50 ms beyond the longest fade of 300 ms.
  QTest::qWait(350);
  harness_->settle();
}

bool ScreenFixture::area_has(const QRect& area, const QColor& colour, int tolerance) {
  const QImage image = harness_->grab();
  // An area wholly outside the picture becomes an empty rectangle, whose bottom is above its top,
  // so the loops do not run and the result is false.
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      if (near(image.pixelColor(x, y), colour, tolerance)) {
        return true;
      }
    }
  }
  return false;
}

bool ScreenFixture::shows(const QQuickItem* found, const QColor& colour, int tolerance) {
  if (found == nullptr) {
    ADD_FAILURE() << "no item to look at";
    return false;
  }
  return area_has(QRectF(found->mapToScene({0, 0}), found->size()), colour, tolerance);
}

}  // namespace ui::testing
