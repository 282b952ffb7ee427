#pragma once

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QtGlobal>

namespace ui::detail {

// The UI globals are made by the main window, one set per QML engine. The window records each
// instance on its engine; the QML singleton factory of the type hands that instance to QML with C++
// ownership, so QML never constructs a second one.
inline void expose_instance(QQmlEngine& engine, const char* key, QObject* instance) {
  engine.setProperty(key, QVariant::fromValue(QPointer<QObject>(instance)));
}

// The instance recorded under `key`. Without one the window was wired wrongly, which no run of the
// program can recover from.
template <typename T>
T* exposed_instance(QQmlEngine* engine, const char* key) {
  T* instance = nullptr;
  if (engine != nullptr) {
    instance = qobject_cast<T*>(engine->property(key).template value<QPointer<QObject>>().data());
  }
  if (instance == nullptr) {
    qFatal("%s: no instance was exposed to this QML engine", T::staticMetaObject.className());
  }
  QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

}  // namespace ui::detail
