/*
 * Ties the keyboard state object to a QML engine: expose_to() records it and create() hands it
 * back.
 */
#include "ui/keyboard_global.h"

#include "ui/engine_instance.h"

namespace ui {

namespace {
constexpr const char* kEngineProperty = "_terminal_keyboard_global";
}  // namespace

KeyboardGlobal::KeyboardGlobal(QObject* parent) : QObject(parent) {}

KeyboardGlobal::~KeyboardGlobal() = default;

void KeyboardGlobal::expose_to(QQmlEngine& engine) {
  detail::expose_instance(engine, kEngineProperty, this);
}

// Ends the program through qFatal unless expose_to() ran for this engine first.
KeyboardGlobal* KeyboardGlobal::create(QQmlEngine* qml_engine, QJSEngine* /*js_engine*/) {
  return detail::exposed_instance<KeyboardGlobal>(qml_engine, kEngineProperty);
}

}  // namespace ui
