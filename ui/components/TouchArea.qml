import Terminal
import QtQuick

// The touch area of every tappable element of the terminal: hides the cursor, tells whether it is
// pressed and whether a real pointer hovers, and emits `clicked` once for every press released
// inside it. It takes every press that lands on it, so nothing beneath it sees the tap.
//
// A press is one press however many fingers are on the area: it begins with the first finger and
// ends when the last one lifts, and it is a click when that last finger lifts inside. Two fingers on
// one key type its digit once; keys under fingers of their own each count.
//
// One touch item takes fingers and the mouse alike; no pointer handler here ever sees a touch. Qt 6.4
// hands a touch release to every pointer handler under the finger that did not take the press, and
// a single-point handler given such a release may keep that touch point's id: the next finger with
// the same id (every contact of a touch screen is id 0) is then taken by that handler without a
// grab, or, with a new id per contact, every later press is turned down. A touch item gets only the
// points it grabbed. It is no MouseArea either: Qt Quick turns a finger's second press within the
// double-click interval into a double click, and a MouseArea drops that touch together with its
// release, so a PIN with a repeated digit or a doubled letter would lose a tap. Touches stay
// touches here, and the mouse is taken as one more point.
//
// The area is built on every screen many times over, so it is kept to this one item and the hover
// handler. Only a mouse or touchpad hovers: a finger that has lifted leaves no hover shade behind.
MultiPointTouchArea {
    id: area

    readonly property bool pressed: points_down_ > 0
    readonly property bool hovered: hover.hovered && !stale_hover_
    readonly property bool containsMouse: hovered
    // Fingers (and the mouse button) down on the area now.
    property int points_down_: 0
    // A press released outside leaves the hover as it was at the press until the pointer moves again.
    property bool stale_hover_: false

    signal clicked()

    mouseEnabled: true
    // The point a mouse press takes. Without a declared point, Qt 6.4 makes a new one for every
    // mouse press and never frees it at the release; a declared point is used again.
    touchPoints: [ TouchPoint {} ]
    onPressed: (points) => {
        points_down_ += points.length
        stale_hover_ = false
    }
    // A press that slides off and is released outside is no tap; the grab keeps it from anything
    // beneath.
    onReleased: (points) => {
        points_down_ = Math.max(0, points_down_ - points.length)
        if (points_down_ > 0 || points.length === 0)
            return
        const last = points[points.length - 1]
        stale_hover_ = !contains(Qt.point(last.x, last.y))
        if (!stale_hover_)
            clicked()
    }
    onCanceled: points_down_ = 0

    HoverHandler {
        id: hover
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        cursorShape: Qt.BlankCursor
        onPointChanged: {
            if (!area.pressed && area.contains(point.position))
                area.stale_hover_ = false
        }
    }
}
