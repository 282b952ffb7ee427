import Terminal
import QtQuick

// The tap component as a touch item for fingers beside a mouse-only tap handler and a hover handler,
// each touch point released inside a click. Not part of the terminal; the screen-switch benchmark
// keeps it to show what the extra objects cost.
//
// The touch area of every tappable element of the terminal: hides the cursor, tells whether it is
// pressed and whether a real pointer hovers, and emits `clicked` once for every tap released inside
// it. It takes every press that lands on it, so nothing beneath it sees the tap.
//
// A finger is taken by a touch item and the mouse by a tap handler that accepts only mice and
// touchpads; no pointer handler here ever sees a touch. Qt 6.4 hands a touch release to every
// pointer handler under the finger that did not take the press, and a single-point handler given
// such a release may keep that touch point's id: the next finger with the same id (every contact of
// a touch screen is id 0) is then taken by that handler without a grab, or, with a new id per
// contact, every later press is turned down. A touch item gets only the points it grabbed.
// Neither side is a MouseArea: Qt Quick turns a finger's second press within the double-click
// interval into a double click, and a MouseArea drops that touch together with its release, so a
// PIN with a repeated digit or a doubled letter would lose a tap. Touches stay touches here.
//
// Only a mouse or touchpad hovers: a finger that has lifted leaves no hover shade behind.
Item {
    id: area

    readonly property bool pressed: finger.held || click.pressed
    readonly property bool hovered: hover.hovered && !stale_hover_
    readonly property bool containsMouse: hovered
    // A press released outside leaves the hover as it was at the press until the pointer moves again.
    property bool stale_hover_: false

    signal clicked()

    MultiPointTouchArea {
        id: finger
        // A moving finger stays pressed; only lifting it or a cancelled touch ends the press.
        property bool held: false

        x: 0
        y: 0
        width: area.width
        height: area.height
        mouseEnabled: false

        onTouchUpdated: (points) => held = points.length > 0
        // A press that slides off and is released outside is no tap; the grab keeps it from
        // anything beneath.
        onReleased: (points) => {
            for (const point of points) {
                if (finger.contains(Qt.point(point.x, point.y)))
                    area.clicked()
            }
        }
    }

    TapHandler {
        id: click
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        gesturePolicy: TapHandler.ReleaseWithinBounds
        // A slow click is still a click: no press here is ever taken for a long press.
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
            if (!click.pressed && area.contains(point.position))
                area.stale_hover_ = false
        }
    }
}
