#include "ui_control.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core/owned_thread.h"
#include "support/line_follower/line_follower.h"

namespace simulated_devices {
namespace {

using namespace std::chrono_literals;

QQuickWindow* terminal_window() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
  }
  return nullptr;
}

// Items hang below their visual parents, not always below their QObject parents: both are walked.
void visit(QObject* object, const QString& name, QQuickItem*& found, std::set<QObject*>& seen) {
  if (!seen.insert(object).second) return;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item != nullptr && object->objectName() == name && item->isVisible() && item->width() > 0 && item->height() > 0) {
    found = item;
  }
  for (QObject* child : object->children()) visit(child, name, found, seen);
  if (item != nullptr) {
    for (QQuickItem* child : item->childItems()) visit(child, name, found, seen);
  }
}

QQuickItem* visible_item(QQuickWindow& window, const QString& name) {
  QQuickItem* found = nullptr;
  std::set<QObject*> seen;
  visit(window.contentItem(), name, found, seen);
  return found;
}

QPoint centre(QQuickItem& item) {
  return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

// Runs `f` on the UI thread and waits for it; nothing when there is no application (yet or any more).
template <typename F>
auto on_ui_thread(F f) -> std::optional<decltype(f())> {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return std::nullopt;
  decltype(f()) result{};
  QMetaObject::invokeMethod(
      app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
  return result;
}

// A touch screen's driver gives every single-finger contact touch point id 0; with
// SIM_UI_TOUCH_IDS=new every contact gets an id of its own, as some window systems give.
int next_touch_id() {
  static const bool new_ids = [] {
    const char* mode = std::getenv("SIM_UI_TOUCH_IDS");
    return mode != nullptr && std::string_view(mode) == "new";
  }();
  static std::atomic<int> id{0};
  return new_ids ? ++id : 0;
}

QPointingDevice* touch_screen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

// A slow upward drag in the middle of the window, as a finger scrolls a list.
void drag_up(std::stop_token stop) {
  const int id = next_touch_id();
  (void)on_ui_thread([id] {
    if (QQuickWindow* w = terminal_window()) QTest::touchEvent(w, touch_screen()).press(id, QPoint(512, 450));
    return true;
  });
  for (int y = 430; y >= 250; y -= 20) {
    if (!core::sleep_for(stop, 16ms)) break;
    (void)on_ui_thread([id, y] {
      if (QQuickWindow* w = terminal_window()) QTest::touchEvent(w, touch_screen()).move(id, QPoint(512, y));
      return true;
    });
  }
  (void)core::sleep_for(stop, 200ms);
  (void)on_ui_thread([id] {
    if (QQuickWindow* w = terminal_window()) QTest::touchEvent(w, touch_screen()).release(id, QPoint(512, 250));
    return true;
  });
}

// Where a touch on the item lands, scrolled into view first; nothing while it cannot be touched.
std::optional<QPoint> reach(const QString& name, std::stop_token stop) {
  for (int drags = 0; drags < 8; ++drags) {
    auto at = on_ui_thread([&]() -> std::optional<QPoint> {
      QQuickWindow* w = terminal_window();
      if (w == nullptr) return std::nullopt;
      QQuickItem* item = visible_item(*w, name);
      if (item == nullptr) return std::nullopt;
      return centre(*item);
    });
    if (!at || !*at) return std::nullopt;
    if ((*at)->y() < 560) return **at;
    drag_up(stop);
  }
  return std::nullopt;
}

// Plays one command; false when it cannot be played yet.
bool play(const std::string& line, std::stop_token stop) {
  std::istringstream words(line);
  std::string verb, name;
  int ms = 0, dx = 0, dy = 0;
  words >> verb >> name;
  if (verb == "hold") {
    words >> ms;
  } else {
    words >> dx >> dy;
  }
  auto at = reach(QString::fromStdString(name), stop);
  if (!at) return false;
  *at += QPoint(dx, dy);
  const int id = next_touch_id();
  (void)on_ui_thread([&] {
    if (QQuickWindow* w = terminal_window()) QTest::touchEvent(w, touch_screen()).press(id, *at);
    return true;
  });
  (void)core::sleep_for(stop, verb == "hold" ? std::chrono::milliseconds(ms) : 30ms);
  (void)on_ui_thread([&] {
    if (QQuickWindow* w = terminal_window()) QTest::touchEvent(w, touch_screen()).release(id, *at);
    return true;
  });
  // Room for the screen to change before the next command looks for its item.
  (void)core::sleep_for(stop, 150ms);
  return true;
}

}  // namespace

void follow_ui_commands(const std::filesystem::path& file, std::stop_token stop) {
  test_support::LineFollower follower(file);
  // Lines read but not played yet: the first waits for its item, the others behind it.
  std::deque<std::string> waiting;
  while (core::sleep_for(stop, 50ms)) {
    for (std::string& line : follower.new_lines()) waiting.push_back(std::move(line));
    while (!waiting.empty() && play(waiting.front(), stop)) waiting.pop_front();
  }
}

}  // namespace simulated_devices
