#include "ui_control.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "core/owned_thread.h"
#include "support/line_follower/line_follower.h"

namespace simulated_devices {
namespace {

using namespace std::chrono_literals;

auto logger() {
  return core::log::get("simulated_devices::touch");
}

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

// Runs `f` on the UI thread and waits for its result; nothing when there is no application or the
// stop comes first. The UI thread runs it only while its event loop runs, which it no longer does
// once the window has closed: so the wait watches the stop, and `f` owns everything it uses (it may
// run after this has returned, or never).
template <typename F>
auto on_ui_thread(std::stop_token stop, F f) -> std::optional<decltype(f())> {
  using Result = decltype(f());
  struct Call {
    std::mutex mutex;
    std::condition_variable_any done;
    std::optional<Result> result;
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || stop.stop_requested()) return std::nullopt;
  auto call = std::make_shared<Call>();
  QMetaObject::invokeMethod(
      app,
      [call, f = std::move(f)]() mutable {
        Result result = f();
        {
          std::lock_guard lock(call->mutex);
          call->result = std::move(result);
        }
        call->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(call->mutex);
  call->done.wait(lock, stop, [&] { return call->result.has_value(); });
  return call->result;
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

enum class Contact { press, move, release };

// One contact event of finger `id` at `at` on the window, if it is still there.
void touch(std::stop_token stop, Contact contact, int id, QPoint at) {
  (void)on_ui_thread(stop, [contact, id, at] {
    QQuickWindow* w = terminal_window();
    if (w == nullptr) return false;
    switch (contact) {
      case Contact::press:
        QTest::touchEvent(w, touch_screen()).press(id, at);
        break;
      case Contact::move:
        QTest::touchEvent(w, touch_screen()).move(id, at);
        break;
      case Contact::release:
        QTest::touchEvent(w, touch_screen()).release(id, at);
        break;
    }
    return true;
  });
}

// A slow upward drag in the middle of the window, as a finger scrolls a list.
void drag_up(std::stop_token stop) {
  const int id = next_touch_id();
  touch(stop, Contact::press, id, QPoint(512, 450));
  for (int y = 430; y >= 250; y -= 20) {
    if (!core::sleep_for(stop, 16ms)) break;
    touch(stop, Contact::move, id, QPoint(512, y));
  }
  (void)core::sleep_for(stop, 200ms);
  touch(stop, Contact::release, id, QPoint(512, 250));
}

// What one look at the window found for an item.
struct Look {
  enum Kind { no_window, missing, found } kind = no_window;
  QPoint at;  // the item's centre, when found
};

Look look_for(std::stop_token stop, const QString& name) {
  return on_ui_thread(stop,
                      [name]() -> Look {
                        QQuickWindow* w = terminal_window();
                        if (w == nullptr || !w->isVisible()) return {};
                        QQuickItem* item = visible_item(*w, name);
                        if (item == nullptr) return {Look::missing, {}};
                        return {Look::found, centre(*item)};
                      })
      .value_or(Look{});
}

// One command read from the file and the state of its wait.
struct Command {
  std::string line;
  std::string verb;
  QString name;
  int ms = 0;
  QPoint offset;
  int missing_looks = 0;
  int drags = 0;

  explicit Command(std::string text) : line(std::move(text)) {
    std::istringstream words(line);
    std::string item;
    int dx = 0, dy = 0;
    words >> verb >> item;
    if (verb == "hold") {
      words >> ms;
    } else {
      words >> dx >> dy;
    }
    name = QString::fromStdString(item);
    offset = QPoint(dx, dy);
  }
};

enum class Outcome { played, skipped, waiting };

// Presses at `at` for the command's time, then lets the screen change before the next command.
void press_and_release(const Command& command, QPoint at, std::stop_token stop) {
  const int id = next_touch_id();
  touch(stop, Contact::press, id, at);
  (void)core::sleep_for(stop, command.verb == "hold" ? std::chrono::milliseconds(command.ms) : 30ms);
  touch(stop, Contact::release, id, at);
  // Room for the screen to change before the next command looks for its item.
  (void)core::sleep_for(stop, 150ms);
}

// Plays the command if its item can be touched now, scrolling it into view first.
Outcome attempt(Command& command, std::stop_token stop) {
  std::optional<QPoint> before_drag;
  while (!stop.stop_requested()) {
    const Look look = look_for(stop, command.name);
    if (look.kind == Look::no_window) return Outcome::waiting;
    if (look.kind == Look::missing) {
      if (++command.missing_looks < kLooksForAMissingItem) return Outcome::waiting;
      logger()->warn("Skipped \"{}\": no item {} shown within {} ms", command.line, command.name.toStdString(),
                     kLooksForAMissingItem * kLookInterval.count());
      return Outcome::skipped;
    }
    command.missing_looks = 0;
    if (look.at.y() < 560) {
      press_and_release(command, look.at + command.offset, stop);
      return Outcome::played;
    }
    // Below the screen's bottom: a drag scrolls it up, unless the last one moved nothing.
    if (command.drags >= kMostDrags || (before_drag && *before_drag == look.at)) {
      logger()->warn("Skipped \"{}\": item {} cannot be scrolled into view (still at y {})", command.line,
                     command.name.toStdString(), look.at.y());
      return Outcome::skipped;
    }
    before_drag = look.at;
    ++command.drags;
    drag_up(stop);
  }
  return Outcome::waiting;
}

}  // namespace

void follow_ui_commands(const std::filesystem::path& file, std::stop_token stop) {
  test_support::LineFollower follower(file);
  // Commands read but not played yet: the first waits for its item, the others behind it.
  std::deque<Command> waiting;
  while (core::sleep_for(stop, kLookInterval)) {
    for (std::string& line : follower.new_lines()) waiting.emplace_back(std::move(line));
    while (!waiting.empty() && attempt(waiting.front(), stop) != Outcome::waiting) waiting.pop_front();
  }
}

}  // namespace simulated_devices
