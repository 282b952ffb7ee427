/*
 * Turns the text of a key into Qt key events and sends them synchronously to a window. The key
 * code is derived from the text, while the text itself travels unchanged in both events.
 */
#include "ui/key_delivery.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QString>
#include <QWindow>

#include "ui/main_window.h"

namespace ui {

namespace {

int key_code(const QString& text) {
  if (text == QLatin1StringView("\x08")) {
    return Qt::Key_Backspace;
  }
  if (text == QLatin1StringView("\n") || text == QLatin1StringView("\r")) {
    return Qt::Key_Return;
  }
  if (text.size() == 1) {
    // Qt's codes of the printable Latin-1 keys are the upper-case characters themselves.
    const QChar upper = text.front().toUpper();
    // "a" gives 0x41, Qt::Key_A; "ÿ" upper-cases to U+0178, outside Latin-1, so it goes out as
    // Key_unknown with its text.
    if (upper.unicode() >= 0x20 && upper.unicode() <= 0xff && upper.unicode() != 0x7f) {
      return upper.unicode();
    }
  }
  return Qt::Key_unknown;
}

}  // namespace

void deliver_key(QWindow* window, const QString& text) {
  if (window == nullptr || text.isEmpty()) {
    return;
  }
  const int key = key_code(text);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  // sendEvent returns after handling and takes no ownership, so stack events suffice.
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(window, &release);
}

void deliver_key(const MainWindow& window, const QString& text) {
  deliver_key(window.window(), text);
}

}  // namespace ui
