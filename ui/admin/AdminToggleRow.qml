import Terminal
import QtQuick

// An on/off switch with its caption to the right. The row never flips `checked` itself: a tap on
// the track asks for the opposite state through `toggled`, and the switch moves only when the
// bound value changes. Only the 52 x 28 track takes taps; the caption does not.
Rectangle {
    id: row

    property string label: ""
    property bool checked: false

    signal toggled(bool state)

    height: 48
    color: "transparent"
    border.width: 0

    // Changes after creation slide and recolour; the starting state is shown as it is.
    property bool animate_: false
    Component.onCompleted: animate_ = true

    Rectangle {
        id: track
        objectName: "toggle_track"
        x: 0
        y: 0
        width: 52
        height: 28
        radius: 14
        border.width: 0
        color: row.checked ? "#22c55e" : "#334155"

        Behavior on color {
            enabled: row.animate_
            ColorAnimation { duration: 150; easing.type: Easing.Linear }
        }

        TouchArea {
            objectName: "toggle_area"
            x: 0
            y: 0
            width: 52
            height: 28
            enabled: true
            onClicked: row.toggled(!row.checked)
        }

        Rectangle {
            id: knob
            objectName: "toggle_knob"
            x: row.checked ? 28 : 4
            y: 4
            width: 20
            height: 20
            radius: 10
            border.width: 0
            color: "#ffffff"

            Behavior on x {
                enabled: row.animate_
                NumberAnimation { duration: 150; easing.type: Easing.Linear }
            }
        }
    }

    Item {
        id: caption_column
        x: 68
        y: 0
        width: Math.ceil(caption.implicitWidth)
        height: 48

        Text {
            id: caption
            objectName: "toggle_label"
            x: 0
            y: (48 - height) / 2
            width: caption_column.width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: row.label
            font.pixelSize: 16
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
