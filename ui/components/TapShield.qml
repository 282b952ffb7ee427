import Terminal
import QtQuick

// Takes every press, by finger or mouse, that lands on it, and does nothing with it: laid over a
// dialog's or modal's panel beneath its controls, it keeps taps between them from what lies under
// the panel. Touches stay touches here (no double clicks made of them), so a quick second tap is
// taken like the first.
MultiPointTouchArea {
    mouseEnabled: true
    maximumTouchPoints: 10
    // The point a mouse press takes. Without a declared point, Qt 6.4 makes a new one for every
    // mouse press and never frees it at the release; a declared point is used again.
    touchPoints: [ TouchPoint {} ]
}
