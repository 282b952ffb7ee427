import Terminal
import QtQuick

// The pill-shaped button of the admin side: an optional white icon before a white one-line label,
// centred as a group. The pill is always 56 high and centred on the slot the user gives the root
// (so it reaches beyond a lower slot); pressed and hovered it darkens, every change fading over
// 150 ms. A label too long for the pill is cut with an ellipsis.
Item {
    id: button

    property string text: ""
    property string icon_name: ""
    property color base_color: "#3b82f6"

    signal clicked()

    readonly property bool pressed: area.pressed
    readonly property bool hovered: area.containsMouse
    property bool animate_: false

    Component.onCompleted: animate_ = true

    Rectangle {
        id: pill
        objectName: "pill"
        x: 0
        y: (button.height - 56) / 2
        width: button.width
        height: 56
        radius: 28
        border.width: 0
        border.color: "transparent"
        color: button.pressed ? Palette.darken(button.base_color, 0.2)
                              : (button.hovered ? Palette.darken(button.base_color, 0.1) : button.base_color)

        Behavior on color {
            enabled: button.animate_
            ColorAnimation { duration: 150; easing.type: Easing.Linear }
        }

        MouseArea {
            id: area
            objectName: "pill_area"
            x: 0
            y: 0
            width: pill.width
            height: 56
            enabled: true
            hoverEnabled: true
            cursorShape: Qt.BlankCursor
            onClicked: button.clicked()
        }

        // The icon and the label share the room inside the 16-pixel paddings; the label gives way
        // first, down to one ellipsis.
        Item {
            id: content
            readonly property int room: button.width - 32
            readonly property int icon_part: button.icon_name === "" ? 0 : 22 + 10
            readonly property int natural_label: Math.ceil(label.implicitWidth)
            readonly property int label_width: Math.max(Math.min(natural_label, Math.ceil(ellipsis.implicitWidth)),
                                                        Math.min(natural_label, room - icon_part))
            readonly property int group: icon_part + label_width

            x: 16 + Math.max(0, (room - group) / 2)
            y: 0
            width: group
            height: 56

            Loader {
                objectName: "pill_icon_holder"
                x: 0
                y: 0
                width: 22
                height: 56
                active: button.icon_name !== ""
                sourceComponent: Component {
                    Item {
                        Icon {
                            objectName: "pill_icon"
                            x: 0
                            y: 17
                            size: 22
                            name: button.icon_name
                            color: "#ffffff"
                        }
                    }
                }
            }

            Text {
                id: label
                objectName: "pill_label"
                x: content.icon_part
                y: (56 - height) / 2
                width: content.label_width
                height: Math.ceil(implicitHeight)
                textFormat: Text.PlainText
                text: button.text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#ffffff"
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: ellipsis
                visible: false
                textFormat: Text.PlainText
                text: "\u2026"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
        }
    }
}
