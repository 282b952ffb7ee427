#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "ui/property_macros.h"

class QJSEngine;
class QQmlEngine;

namespace ui {

// State of the on-screen keyboard and the callback through which a typed key reaches the program.
// The key's text is the character, a space, "\x08" for backspace or "\n" for enter.
class KeyboardGlobal : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  UI_PROPERTY(bool, shift_active, false)
  UI_PROPERTY(bool, symbol_mode, false)

  UI_CALLBACK1(keyboard_key, const QString&)

 public:
  explicit KeyboardGlobal(QObject* parent);
  ~KeyboardGlobal() override;
  KeyboardGlobal(const KeyboardGlobal&) = delete;
  KeyboardGlobal& operator=(const KeyboardGlobal&) = delete;

  void expose_to(QQmlEngine& engine);
  static KeyboardGlobal* create(QQmlEngine* qml_engine, QJSEngine* js_engine);
};

}  // namespace ui
