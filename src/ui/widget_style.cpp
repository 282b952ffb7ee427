#include "ui/widget_style.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "ui/engine_instance.h"

namespace ui {

namespace {

constexpr const char* kEngineProperty = "_terminal_widget_style";

// Qt 6.4 reports no accent colour, so the standard one always applies.
const QColor kDefaultAccent(0x00, 0x78, 0xd4);

// The scheme the platform's palette stands for: dark when its window colour is dark. Qt 6.4 has no
// colour-scheme query of its own; the platform theme expresses its scheme through this palette.
WidgetStyle::Scheme platform_scheme() {
  if (QGuiApplication::instance() == nullptr) {
    return WidgetStyle::unknown;
  }
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? WidgetStyle::dark : WidgetStyle::light;
}

}  // namespace

WidgetStyle::WidgetStyle(QObject* parent) : QObject(parent) {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  refresh();
}

WidgetStyle::~WidgetStyle() = default;

void WidgetStyle::expose_to(QQmlEngine& engine) {
  detail::expose_instance(engine, kEngineProperty, this);
}

WidgetStyle* WidgetStyle::create(QQmlEngine* qml_engine, QJSEngine* /*js_engine*/) {
  return detail::exposed_instance<WidgetStyle>(qml_engine, kEngineProperty);
}

void WidgetStyle::follow_window(QWindow* window) {
  window_ = window;
  refresh();
}

bool WidgetStyle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
    refresh();
  }
  return QObject::eventFilter(watched, event);
}

void WidgetStyle::refresh() {
  const Scheme platform = platform_scheme();
  const int scheme = window_.isNull() ? unknown : platform;
  // While the window's scheme is unknown the platform is asked directly.
  const QColor background = platform == dark ? QColor(0, 0, 0) : QColor(0xff, 0xff, 0xff);

  if (scheme != color_scheme_) {
    color_scheme_ = scheme;
    Q_EMIT color_schemeChanged();
  }
  if (accent_ != kDefaultAccent) {
    accent_ = kDefaultAccent;
    Q_EMIT accentChanged();
  }
  if (background != window_background_) {
    window_background_ = background;
    Q_EMIT window_backgroundChanged();
  }
}

}  // namespace ui
