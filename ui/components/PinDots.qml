import Terminal
import QtQuick

// Six round markers that show how many characters of a PIN have been typed: the first
// `pin_length` are filled, the rest are empty rings. The dots are 24 px, 20 px apart, centred in the
// width the owner gives (from the left edge when it is narrower than 244 px); the row is 24 px high.
Item {
    id: dots
    objectName: "pin_dots"

    property int pin_length: 0

    implicitWidth: 244
    implicitHeight: 24

    Repeater {
        model: 6

        Rectangle {
            required property int index
            readonly property bool filled: index < dots.pin_length
            readonly property alias fill_fade: fill_fade

            objectName: "pin_dot_" + index
            x: (dots.width >= 244 ? (dots.width - 244) / 2 : 0) + index * 44
            y: 0
            width: 24
            height: 24
            radius: 12
            color: filled ? "#3b82f6" : "#334155"
            // The ring goes and comes at once; only the fill fades.
            border.width: filled ? 0 : 2
            border.color: "#475569"

            Behavior on color {
                ColorAnimation {
                    id: fill_fade
                    duration: 150
                    easing.type: Easing.Linear
                }
            }
        }
    }
}
