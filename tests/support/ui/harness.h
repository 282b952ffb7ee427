#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main_window.h"

namespace ui::testing {

// The real main window, made under the platform of the environment (the tests run with
// QT_QPA_PLATFORM=offscreen), shown and exposed, with what a test needs to drive it like a user.
class Harness {
 public:
  // Makes and shows the window; nullptr (with a test failure recorded) when that fails.
  static std::unique_ptr<Harness> start();

  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  MainWindow& main() { return *main_; }
  QQuickWindow* window() const;

  // One of the UI globals by its QML name: AppState, Palette, TranslationGlobal, KeyboardGlobal,
  // WidgetStyle; nullptr for any other name.
  QObject* global(const QString& name) const;
  QVariant read(const QString& global_name, const char* property) const;
  bool write(const QString& global_name, const char* property, const QVariant& value);

  // Runs `statements` as QML JavaScript with the module imported, as a screen would.
  void run_qml(const QString& statements);
  // Makes an instance of a QML snippet (with the module and QtQuick imported, in the order that
  // makes `Palette` the terminal's), as a child of the
  // window's content; nullptr (with a test failure) when it does not load.
  QObject* create_qml(const QString& source);

  // The first / every object in the window's tree (items and their non-visual children) with that
  // objectName.
  QObject* find(const QString& object_name) const;
  std::vector<QObject*> find_all(const QString& object_name) const;

  // What presses: the mouse, or a finger on the touch screen. A touch screen's driver gives every
  // single-finger contact touch point id 0 (`touch`); some window systems give each new contact an
  // id of its own (`touch_new_ids`). Qt Quick turns a finger's second press within the
  // double-click interval into a double click for whatever takes it as a mouse.
  enum class Pointer { mouse, touch, touch_new_ids };

  // Presses at window coordinates, by mouse unless `by` says otherwise.
  void press(QPoint at, Pointer by = Pointer::mouse);
  void move(QPoint to, Pointer by = Pointer::mouse);
  void release(QPoint at, Pointer by = Pointer::mouse);
  void click(QPoint at, Pointer by = Pointer::mouse);

  // Several fingers on the touch screen at once, as a touch screen reports them: a finger has the id
  // the device gives it (0 for the first one down, 1 for a second one beside it, and a finger put
  // down again takes the lowest id free), and every report lists each finger still down, the ones
  // that did not change as stationary.
  void finger_down(int id, QPoint at);
  void finger_move(int id, QPoint to);
  void finger_up(int id, QPoint at);

  // Lets queued events and deferred deletions run, and the window lay out its items (polish) as it
  // does before a frame, so geometry read or pressed afterwards is what the screen shows.
  void settle();

  // The window's current picture and one of its pixels.
  QImage grab();
  QColor pixel(QPoint at);

 private:
  explicit Harness(std::unique_ptr<MainWindow> main);

  // The id of the contact a touch press began.
  int touch_id(Pointer by, bool new_contact);

  // One report of the fingers on the screen: `id` changes to `state` at `at`, the others stay.
  void finger_report(int id, QPoint at, QEventPoint::State state);

  std::unique_ptr<MainWindow> main_;
  std::vector<QObject*> created_;
  int last_touch_id_ = 0;
  // The fingers down now, and the report sequence that knows where they are.
  std::map<int, QPoint> fingers_;
  std::optional<QTest::QTouchEventSequence> finger_reports_;
};

// Every way to tap: the mouse and a finger with either kind of touch point ids.
inline constexpr Harness::Pointer kEveryPointer[] = {Harness::Pointer::mouse, Harness::Pointer::touch,
                                                     Harness::Pointer::touch_new_ids};
// Both kinds of touch point ids.
inline constexpr Harness::Pointer kEveryTouch[] = {Harness::Pointer::touch, Harness::Pointer::touch_new_ids};

// "mouse", "touch" or "touch with new ids", for test names and traces.
const char* pointer_name(Harness::Pointer pointer);

// Colours within `tolerance` per channel (red, green, blue and alpha).
bool near(const QColor& actual, const QColor& expected, int tolerance = 2);

// The colour of `over` with its alpha drawn on top of the opaque `under`.
QColor blend(const QColor& over, const QColor& under);

}  // namespace ui::testing
