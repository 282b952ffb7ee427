import Terminal
import QtQuick

// The background and touch area shared by every key of the on-screen keyboard. A key shows its state
// by its colour alone: pressed wins over hovered (only where the key has a hover colour), hovered
// over active, active over rest; every change fades over 80 ms. The touch area never takes the
// keyboard focus, so the text field that has it keeps it while the user types.
Rectangle {
    id: key

    property color rest_color: "#1e293b"
    property color pressed_color: "#3b82f6"
    property bool has_hover: false
    property color hover_color: "#2e3b4d"
    property bool active: false
    property color active_color: "#3b82f6"
    readonly property alias pressed: touch.pressed
    readonly property alias hovered: touch.containsMouse

    signal clicked()

    height: 42
    radius: 6
    border.width: 0
    color: touch.pressed ? key.pressed_color
         : (key.has_hover && touch.containsMouse) ? key.hover_color
         : key.active ? key.active_color
         : key.rest_color

    Behavior on color {
        ColorAnimation { duration: 80; easing.type: Easing.Linear }
    }

    TouchArea {
        id: touch
        objectName: "keyboard_touch_area"
        x: 0
        y: 0
        width: key.width
        height: 42
        enabled: true
        onClicked: key.clicked()
    }
}
