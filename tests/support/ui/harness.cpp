#include "support/ui/harness.h"

#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "ui/app_state.h"
#include "ui/keyboard_global.h"
#include "ui/palette.h"
#include "ui/translation_global.h"
#include "ui/widget_style.h"

namespace ui::testing {

namespace {

// Every object once: QObject children, and items whose QObject parent lies elsewhere (items made by
// a Loader or a Repeater), reached through their visual parent.
void visit(QObject* object, const std::function<void(QObject*)>& visitor, std::set<QObject*>& seen) {
  if (!seen.insert(object).second) {
    return;
  }
  visitor(object);
  for (QObject* child : object->children()) {
    visit(child, visitor, seen);
  }
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) {
      visit(child, visitor, seen);
    }
  }
}

// One touch screen for the whole test program: Qt keeps every device registered for good.
QPointingDevice* touch_screen() {
  static QPointingDevice* const device = QTest::createTouchDevice();
  return device;
}

}  // namespace

std::unique_ptr<Harness> Harness::start() {
  auto created = MainWindow::create();
  if (!created.ok()) {
    ADD_FAILURE() << "the main window could not be made: " << created.error().report();
    return nullptr;
  }
  std::unique_ptr<Harness> harness(new Harness(std::move(created).value()));
  QQuickWindow* window = harness->window();
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) {
    ADD_FAILURE() << "the main window was not exposed";
    return nullptr;
  }
  harness->settle();
  return harness;
}

Harness::Harness(std::unique_ptr<MainWindow> main) : main_(std::move(main)) {}

Harness::~Harness() {
  for (QObject* object : created_) {
    delete object;
  }
  created_.clear();
  main_.reset();
}

QQuickWindow* Harness::window() const {
  return main_->window();
}

QObject* Harness::global(const QString& name) const {
  if (name == QLatin1StringView("AppState")) {
    return main_->app_state_global();
  }
  if (name == QLatin1StringView("Palette")) {
    return main_->palette_global();
  }
  if (name == QLatin1StringView("TranslationGlobal")) {
    return main_->translation_global();
  }
  if (name == QLatin1StringView("KeyboardGlobal")) {
    return main_->keyboard_global();
  }
  if (name == QLatin1StringView("WidgetStyle")) {
    return main_->widget_style_global();
  }
  return nullptr;
}

QVariant Harness::read(const QString& global_name, const char* property) const {
  QObject* target = global(global_name);
  return target == nullptr ? QVariant() : target->property(property);
}

bool Harness::write(const QString& global_name, const char* property, const QVariant& value) {
  QObject* target = global(global_name);
  return target != nullptr && target->setProperty(property, value);
}

void Harness::run_qml(const QString& statements) {
  QObject* runner = create_qml(QStringLiteral("QtObject { Component.onCompleted: { %1 } }").arg(statements));
  delete runner;
  if (runner != nullptr) {
    created_.erase(std::remove(created_.begin(), created_.end(), runner), created_.end());
  }
}

QObject* Harness::create_qml(const QString& source) {
  QQmlComponent component(main_->engine());
  component.setData((QStringLiteral("import Terminal\nimport QtQuick\n") + source).toUtf8(),
                    QUrl(QStringLiteral("qrc:/Terminal/harness_snippet.qml")));
  QObject* object = component.create();
  if (object == nullptr) {
    ADD_FAILURE() << "QML snippet did not load: " << component.errorString().toStdString();
    return nullptr;
  }
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    item->setParentItem(window()->contentItem());
  }
  created_.push_back(object);
  return object;
}

QObject* Harness::find(const QString& object_name) const {
  const auto all = find_all(object_name);
  return all.empty() ? nullptr : all.front();
}

std::vector<QObject*> Harness::find_all(const QString& object_name) const {
  std::vector<QObject*> found;
  std::set<QObject*> seen;
  visit(
      window(),
      [&](QObject* object) {
        if (object->objectName() == object_name) {
          found.push_back(object);
        }
      },
      seen);
  return found;
}

int Harness::touch_id(Pointer by, bool new_contact) {
  if (by != Pointer::touch_new_ids) {
    return 0;
  }
  if (new_contact) {
    ++last_touch_id_;
  }
  return last_touch_id_;
}

void Harness::press(QPoint at, Pointer by) {
  if (by == Pointer::mouse) {
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at);
  } else {
    QTest::touchEvent(window(), touch_screen()).press(touch_id(by, true), at);
  }
}

void Harness::move(QPoint to, Pointer by) {
  if (by == Pointer::mouse) {
    QTest::mouseMove(window(), to);
  } else {
    QTest::touchEvent(window(), touch_screen()).move(touch_id(by, false), to);
  }
}

void Harness::release(QPoint at, Pointer by) {
  if (by == Pointer::mouse) {
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at);
  } else {
    QTest::touchEvent(window(), touch_screen()).release(touch_id(by, false), at);
  }
}

void Harness::click(QPoint at, Pointer by) {
  press(at, by);
  release(at, by);
}

void Harness::finger_down(int id, QPoint at) {
  finger_report(id, at, QEventPoint::State::Pressed);
}

void Harness::finger_move(int id, QPoint to) {
  finger_report(id, to, QEventPoint::State::Updated);
}

void Harness::finger_up(int id, QPoint at) {
  finger_report(id, at, QEventPoint::State::Released);
}

void Harness::finger_report(int id, QPoint at, QEventPoint::State state) {
  if (!finger_reports_) {
    finger_reports_.emplace(QTest::touchEvent(window(), touch_screen(), false));
  }
  for (const auto& [other, where] : fingers_) {
    if (other != id) {
      finger_reports_->stationary(other);
    }
  }
  switch (state) {
    case QEventPoint::State::Pressed:
      finger_reports_->press(id, at);
      fingers_[id] = at;
      break;
    case QEventPoint::State::Released:
      finger_reports_->release(id, at);
      fingers_.erase(id);
      break;
    default:
      finger_reports_->move(id, at);
      fingers_[id] = at;
      break;
  }
  finger_reports_->commit();
  if (fingers_.empty()) {
    finger_reports_.reset();
  }
}

void Harness::settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Positioners and anchors place their items only when the window polishes before its next frame,
  // which the render loop's timer starts at its own moment. Until then an item's geometry is the
  // old one: a point mapped from it is not where the item will be drawn, and a polish that runs
  // between a press and its release moves the item away from the pointer. A user only ever presses
  // what a frame shows, so the harness lets that polish run before a test looks or presses.
  if (QQuickTest::qIsPolishScheduled(window()) && !QQuickTest::qWaitForPolish(window())) {
    ADD_FAILURE() << "the window's layout did not settle";
  }
}

QImage Harness::grab() {
  settle();
  return window()->grabWindow().convertToFormat(QImage::Format_ARGB32);
}

QColor Harness::pixel(QPoint at) {
  return grab().pixelColor(at);
}

const char* pointer_name(Harness::Pointer pointer) {
  switch (pointer) {
    case Harness::Pointer::mouse:
      return "mouse";
    case Harness::Pointer::touch:
      return "touch";
    case Harness::Pointer::touch_new_ids:
      return "touch with new ids";
  }
  return "?";
}

bool near(const QColor& actual, const QColor& expected, int tolerance) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance &&
         std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QColor blend(const QColor& over, const QColor& under) {
  const double a = over.alphaF();
  auto mix = [a](int top, int bottom) { return static_cast<int>(std::lround(top * a + bottom * (1.0 - a))); };
  return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

}  // namespace ui::testing

// Fontconfig keeps its configuration in allocations it never frees once Qt has loaded fonts; that
// is the library's design, not a leak of ours, so the leak checker of sanitised test builds skips it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
