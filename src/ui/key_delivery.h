#pragma once

class QString;
class QWindow;

namespace ui {

class MainWindow;

// Delivers the text of an on-screen keyboard key to the item that has the keyboard focus in
// `window`, as a key press followed by a key release, the way a hardware key arrives. "\x08" is
// Backspace and "\n" is Return (a text field ignores those two as plain text); any other text is
// typed as it is.
void deliver_key(QWindow* window, const QString& text);

// The same, to the main window.
void deliver_key(const MainWindow& window, const QString& text);

}  // namespace ui
