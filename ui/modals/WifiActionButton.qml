import Terminal
import QtQuick

// The pill-shaped action button of the WiFi modal: 56 high and centred on its (44 high) cell, an
// optional 22 px white icon before a white label, the two centred as one block. The label shrinks
// and elides when the pill is too narrow. Pressed and hovered shades fade over 150 ms.
Item {
    id: button

    property string text: ""
    property color base_color: "#334155"
    property string icon_name: ""

    signal clicked()

    readonly property real icon_width: button.icon_name !== "" ? 22 : 0
    readonly property real icon_gap: button.icon_name !== "" ? 10 : 0
    readonly property real label_room: pill.width - 32 - button.icon_width - button.icon_gap
    readonly property real label_natural_width: Math.ceil(label.implicitWidth)
    readonly property real label_width: Math.max(Math.min(button.label_natural_width, Math.ceil(ellipsis.advanceWidth)),
                                                 Math.min(button.label_natural_width, button.label_room))
    readonly property real content_width: button.icon_width + button.icon_gap + button.label_width
    readonly property real content_x: button.content_width < pill.width - 32 ? 16 + (pill.width - 32 - button.content_width) / 2 : 16
    readonly property alias pressed: touch.pressed

    Rectangle {
        id: pill
        objectName: "wifi_action_pill"
        x: 0
        y: (button.height - 56) / 2
        width: button.width
        height: 56
        radius: 28
        border.width: 0
        color: touch.pressed ? Palette.darken(button.base_color, 0.2)
             : touch.containsMouse ? Palette.darken(button.base_color, 0.1)
             : button.base_color

        Behavior on color {
            ColorAnimation { duration: 150; easing.type: Easing.Linear }
        }

        TouchArea {
            id: touch
            x: 0
            y: 0
            width: pill.width
            height: 56
            onClicked: button.clicked()
        }

        Loader {
            x: button.content_x
            y: 17
            width: 22
            height: 22
            active: button.icon_name !== ""
            sourceComponent: Component {
                Icon {
                    name: button.icon_name
                    size: 22
                    color: "#ffffff"
                }
            }
        }

        Text {
            id: label
            objectName: "wifi_action_label"
            x: button.content_x + button.icon_width + button.icon_gap
            width: button.label_width
            height: Math.ceil(implicitHeight)
            y: (56 - height) / 2
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: 600
            color: "#ffffff"
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }

        TextMetrics {
            id: ellipsis
            font: label.font
            text: "…"
        }
    }
}
