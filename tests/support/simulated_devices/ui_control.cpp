#include "ui_control.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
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
#include "touch_reach.h"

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

// A slow drag, as a finger scrolls a list: it starts in small steps, so the list takes it over
// soon after the drag distance, and it rests before it lifts, so the list does not fly on.
void drag(std::stop_token stop, QPoint from, QPoint to) {
  const int id = next_touch_id();
  touch(stop, Contact::press, id, from);
  const int length = std::abs(to.y() - from.y());
  const int direction = to.y() < from.y() ? -1 : 1;
  for (int gone = 0; gone < length;) {
    gone = std::min(length, gone + (gone < 40 ? 4 : 20));
    if (!core::sleep_for(stop, 16ms)) break;
    touch(stop, Contact::move, id, QPoint(from.x(), from.y() + direction * gone));
  }
  (void)core::sleep_for(stop, 200ms);
  touch(stop, Contact::release, id, to);
}

// What one look at the window found for an item.
struct Look {
  enum Kind { no_window, missing, found } kind = no_window;
  Reach reach;  // when found
};

Look look_for(std::stop_token stop, const QString& name, QPoint offset) {
  return on_ui_thread(stop,
                      [name, offset]() -> Look {
                        QQuickWindow* w = terminal_window();
                        if (w == nullptr || !w->isVisible()) return {};
                        QQuickItem* item = visible_item(*w, name);
                        if (item == nullptr) return {Look::missing, {}};
                        return {Look::found, reach(*w, *item, offset)};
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
  // Looks that found the item missing or covered, since it was last seen within reach.
  int fruitless_looks = 0;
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

void skip(const Command& command, const std::string& why) {
  logger()->warn("Skipped \"{}\": {}", command.line, why);
}

// Plays the command if its item can be touched now, scrolling it into view first. An item that is
// missing or covered is looked for again, as a person waits for a screen to settle; one that stays
// so, or that no drag brings into view, is skipped.
Outcome attempt(Command& command, std::stop_token stop) {
  const std::string item = "item " + command.name.toStdString();
  std::optional<QPoint> before_drag;
  while (!stop.stop_requested()) {
    const Look look = look_for(stop, command.name, command.offset);
    if (look.kind == Look::no_window) return Outcome::waiting;
    const Reach& reach = look.reach;
    if (look.kind == Look::missing || reach.kind == Reach::covered) {
      if (++command.fruitless_looks < kLooksForAMissingItem) return Outcome::waiting;
      if (look.kind == Look::missing) {
        skip(command,
             "no " + item + " shown within " + std::to_string(kLooksForAMissingItem * kLookInterval.count()) + " ms");
      } else {
        skip(command, item + " is covered by " + reach.by.toStdString());
      }
      return Outcome::skipped;
    }
    command.fruitless_looks = 0;
    if (reach.kind == Reach::press) {
      press_and_release(command, reach.at, stop);
      return Outcome::played;
    }
    // Out of view: a drag scrolls the list that holds it, unless the last one moved nothing.
    if (reach.kind == Reach::out_of_view || command.drags >= kMostDrags || before_drag == reach.at) {
      skip(command, item + " cannot be scrolled into view (still at x " + std::to_string(reach.at.x()) + ", y " +
                        std::to_string(reach.at.y()) + ")");
      return Outcome::skipped;
    }
    before_drag = reach.at;
    ++command.drags;
    drag(stop, reach.from, reach.to);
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
