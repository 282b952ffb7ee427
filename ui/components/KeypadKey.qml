import Terminal
import QtQuick

// One round 80 x 80 key of the keypad: a face that darkens while hovered or pressed, a touch area
// over the whole square, and one centred child: the label text, or the "back" or "check" icon. The
// key's values are given once by the keypad and never change.
Rectangle {
    id: key

    // The digit shown (empty on the two icon keys) and the icon shown ("back", "check" or "").
    property string label_text: ""
    property string icon_name: ""
    property color face_color: "#334155"
    property real hover_factor: 0.1
    property real pressed_factor: 0.2

    readonly property bool has_label: label_text !== ""
    readonly property bool has_back: icon_name === "back"
    readonly property bool has_check: icon_name === "check"

    // The change of the face colour, for whoever needs to know how long it takes.
    readonly property alias face_fade: face_fade

    signal clicked()

    width: 80
    height: 80
    radius: 40
    border.width: 0
    color: touch_area.pressed ? Palette.darken(face_color, pressed_factor)
         : touch_area.hovered ? Palette.darken(face_color, hover_factor)
         : face_color

    Behavior on color {
        ColorAnimation {
            id: face_fade
            duration: 100
            easing.type: Easing.Linear
        }
    }

    // A touch leaves no hover shade behind (see TouchArea).
    TouchArea {
        id: touch_area
        objectName: "keypad_key_area"
        x: 0
        y: 0
        width: 80
        height: 80

        onClicked: key.clicked()
    }

    // The content row: the present children side by side in the order label, "back", "check",
    // centred as one block in the key (from the left edge when they fill it).
    Item {
        id: content_row
        objectName: "keypad_key_content"

        readonly property real label_width: label_slot.item ? Math.ceil(label_slot.item.implicitWidth) : 0
        readonly property real label_height: label_slot.item ? Math.ceil(label_slot.item.implicitHeight) : 0
        readonly property real back_width: back_slot.item ? 28 : 0
        readonly property real check_width: check_slot.item ? 32 : 0
        readonly property real total_width: label_width + back_width + check_width
        readonly property real row_height: Math.max(label_height, back_width, check_width)

        x: total_width < 80 ? (80 - total_width) / 2 : 0
        y: row_height < 80 ? (80 - row_height) / 2 : 0
        width: total_width
        height: row_height

        Loader {
            id: label_slot
            x: 0
            y: 0
            width: content_row.label_width
            height: content_row.row_height
            active: key.has_label
            sourceComponent: Component {
                Text {
                    objectName: "keypad_key_label"
                    textFormat: Text.PlainText
                    text: key.label_text
                    font.pixelSize: 32
                    font.weight: 600
                    color: "#f1f5f9"
                    wrapMode: Text.NoWrap
                    elide: Text.ElideNone
                }
            }
        }

        Loader {
            id: back_slot
            x: content_row.label_width
            y: 0
            width: 28
            height: 28
            active: key.has_back
            sourceComponent: Component {
                Icon {
                    objectName: "keypad_key_back_icon"
                    name: "back"
                    size: 28
                    color: "#ffffff"
                }
            }
        }

        Loader {
            id: check_slot
            x: content_row.label_width + content_row.back_width
            y: 0
            width: 32
            height: 32
            active: key.has_check
            sourceComponent: Component {
                Icon {
                    objectName: "keypad_key_check_icon"
                    name: "check"
                    size: 32
                    color: "#ffffff"
                }
            }
        }
    }
}
