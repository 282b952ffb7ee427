#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QJSEngine;
class QQmlEngine;

namespace ui {

// Style values of standard widgets that follow the system's colour scheme: the scheme of the main
// window, the accent colour and the matching window background. Computed, never written.
class WidgetStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int color_scheme READ color_scheme NOTIFY color_schemeChanged)
  Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
  Q_PROPERTY(QColor window_background READ window_background NOTIFY window_backgroundChanged)

 public:
  enum Scheme { unknown = 0, dark = 1, light = 2 };

  explicit WidgetStyle(QObject* parent);
  ~WidgetStyle() override;
  WidgetStyle(const WidgetStyle&) = delete;
  WidgetStyle& operator=(const WidgetStyle&) = delete;

  void expose_to(QQmlEngine& engine);
  static WidgetStyle* create(QQmlEngine* qml_engine, QJSEngine* js_engine);

  // The window whose scheme `color_scheme` reports; until one is set the scheme is unknown.
  void follow_window(QWindow* window);

  int color_scheme() const { return color_scheme_; }
  QColor accent() const { return accent_; }
  QColor window_background() const { return window_background_; }

 Q_SIGNALS:
  void color_schemeChanged();
  void accentChanged();
  void window_backgroundChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QPointer<QWindow> window_;
  int color_scheme_ = unknown;
  QColor accent_;
  QColor window_background_;
};

}  // namespace ui
