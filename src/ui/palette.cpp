/*
 * Registers a palette object with a QML engine under a fixed key and looks it up by that key when
 * QML asks for the singleton, so expose_to has to come before create.
 */
#include "ui/palette.h"

#include "ui/colors.h"
#include "ui/engine_instance.h"

namespace ui {

namespace {
constexpr const char* kEngineProperty = "_terminal_palette";
}  // namespace

Palette::Palette(QObject* parent) : QObject(parent) {}

Palette::~Palette() = default;

void Palette::expose_to(QQmlEngine& engine) {
  detail::expose_instance(engine, kEngineProperty, this);
}

Palette* Palette::create(QQmlEngine* qml_engine, QJSEngine* /*js_engine*/) {
  return detail::exposed_instance<Palette>(qml_engine, kEngineProperty);
}

QColor Palette::darken(const QColor& color, double factor) const {
  return ui::darken(color, factor);
}

}  // namespace ui
