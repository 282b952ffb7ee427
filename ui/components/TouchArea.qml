import Terminal
import QtQuick

// The touch area of every tappable element of the terminal: hides the cursor, tells whether a real
// pointer hovers, and emits `clicked` once for every tap released inside it.
//
// Qt Quick turns a second press within the double-click interval into a double click. A finger's
// press that nobody takes as a double click is dropped together with its release, so a PIN with a
// repeated digit or a doubled letter would lose a tap; a mouse's second click reports no `clicked`
// once the double click is taken. The area therefore takes every double click and counts its
// release as the tap it is, under the same rule as any other: only when released inside.
//
// A touch leaves the area "hovered" at the point of release, though nothing hovers there; `hovered`
// ignores that until a real pointer moves again, so a tapped button returns to its rest colour.
MouseArea {
    id: area

    property bool touch_hover: false
    readonly property bool hovered: containsMouse && !touch_hover
    // The press under way came as the second of a double click.
    property bool double_press_: false

    hoverEnabled: true
    cursorShape: Qt.BlankCursor

    onPressed: (mouse) => {
        area.touch_hover = mouse.source !== Qt.MouseEventNotSynthesized
        area.double_press_ = false
    }
    onDoubleClicked: (mouse) => { area.double_press_ = true }
    onReleased: (mouse) => {
        if (!area.double_press_)
            return
        area.double_press_ = false
        if (area.containsMouse)
            area.clicked(mouse)
    }
    onCanceled: area.double_press_ = false
    onPositionChanged: (mouse) => {
        if (!pressed && mouse.source === Qt.MouseEventNotSynthesized)
            area.touch_hover = false
    }
    onExited: area.touch_hover = false
}
