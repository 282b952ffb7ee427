import Terminal
import QtQuick

// The tap component as it was before fingers went to a touch item: a tap handler and a hover
// handler. Not part of the terminal (it has the pointer handler fault of Qt 6.4 for touches); the
// screen-switch benchmark keeps it as the reference for what building a screen should cost.
//
// The touch area of every tappable element of the terminal: hides the cursor, tells whether it is
// pressed and whether a real pointer hovers, and emits `clicked` once for every tap released inside
// it. It takes every press that lands on it, so nothing beneath it sees the tap.
//
// A tap handler rather than a MouseArea: Qt Quick turns a finger's second press within the
// double-click interval into a double click, and a MouseArea drops that touch together with its
// release, so a PIN with a repeated digit or a doubled letter would lose a tap. The handler counts
// each tap, by finger as by mouse.
//
// Only a mouse or touchpad hovers: a finger that has lifted leaves no hover shade behind.
Item {
    id: area

    readonly property bool pressed: tap.pressed
    readonly property bool hovered: hover.hovered && !stale_hover_
    readonly property bool containsMouse: hovered
    // A press released outside leaves the hover as it was at the press until the pointer moves again.
    property bool stale_hover_: false

    signal clicked()

    TapHandler {
        id: tap
        // A press that slides off and is released outside is no tap; the grab keeps it from
        // anything beneath.
        gesturePolicy: TapHandler.ReleaseWithinBounds
        // A slow tap is still a tap: no press here is ever taken for a long press.
        longPressThreshold: 3600
        cursorShape: Qt.BlankCursor
        onTapped: area.clicked()
        onPressedChanged: area.stale_hover_ = !pressed && !area.contains(point.position)
    }

    HoverHandler {
        id: hover
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        cursorShape: Qt.BlankCursor
        onPointChanged: {
            if (!tap.pressed && area.contains(point.position))
                area.stale_hover_ = false
        }
    }
}
