import Terminal
import QtQuick

// The touch area of the terminal's buttons: hides the cursor and tells whether a real pointer hovers.
// A touch leaves the area "hovered" at the point of release, though nothing hovers there; `hovered`
// ignores that until a real pointer moves again, so a tapped button returns to its rest colour.
MouseArea {
    id: area

    property bool touch_hover: false
    readonly property bool hovered: containsMouse && !touch_hover

    hoverEnabled: true
    cursorShape: Qt.BlankCursor

    onPressed: (mouse) => { area.touch_hover = mouse.source !== Qt.MouseEventNotSynthesized }
    onPositionChanged: (mouse) => {
        if (!pressed && mouse.source === Qt.MouseEventNotSynthesized)
            area.touch_hover = false
    }
    onExited: area.touch_hover = false
}
