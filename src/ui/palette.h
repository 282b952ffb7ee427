#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include "ui/property_macros.h"

class QJSEngine;
class QQmlEngine;

namespace ui {

// The theme colours of the terminal's dark design. Nothing writes them while the program runs.
//
// QtQuick has a `Palette` type of its own, which QML picks instead of this global unless a file
// imports Terminal before QtQuick and imports no QtQuick.* module (those bring QtQuick in again,
// ahead of Terminal); otherwise `Palette.primary` is undefined.
class Palette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  UI_PROPERTY(QColor, background, QColor(0x0f, 0x17, 0x2a))
  UI_PROPERTY(QColor, border, QColor(0x33, 0x41, 0x55))
  UI_PROPERTY(QColor, border_light, QColor(0x47, 0x55, 0x69))
  UI_PROPERTY(QColor, danger, QColor(0xef, 0x44, 0x44))
  UI_PROPERTY(QColor, danger_dark, QColor(0x7f, 0x1d, 0x1d))
  UI_PROPERTY(QColor, primary, QColor(0x3b, 0x82, 0xf6))
  UI_PROPERTY(QColor, primary_dark, QColor(0x25, 0x63, 0xeb))
  UI_PROPERTY(QColor, primary_subtle, QColor(0x1e, 0x3a, 0x5f))
  UI_PROPERTY(QColor, success, QColor(0x22, 0xc5, 0x5e))
  UI_PROPERTY(QColor, success_dark, QColor(0x14, 0x53, 0x2d))
  UI_PROPERTY(QColor, surface, QColor(0x1e, 0x29, 0x3b))
  UI_PROPERTY(QColor, surface_light, QColor(0x33, 0x41, 0x55))
  UI_PROPERTY(QColor, text_muted, QColor(0x64, 0x74, 0x8b))
  UI_PROPERTY(QColor, text_primary, QColor(0xf1, 0xf5, 0xf9))
  UI_PROPERTY(QColor, text_secondary, QColor(0x94, 0xa3, 0xb8))
  UI_PROPERTY(QColor, warning, QColor(0xea, 0xb3, 0x08))
  UI_PROPERTY(QColor, warning_dark, QColor(0x71, 0x3f, 0x12))

 public:
  explicit Palette(QObject* parent);
  ~Palette() override;
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  void expose_to(QQmlEngine& engine);
  static Palette* create(QQmlEngine* qml_engine, QJSEngine* js_engine);

  // The hover (0.1) and pressed (0.2) shades of a button colour; see ui::darken.
  Q_INVOKABLE QColor darken(const QColor& color, double factor) const;
};

}  // namespace ui
