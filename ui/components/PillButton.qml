import Terminal
import QtQuick

// The pill-shaped button of the admin side: a 56 px high pill centred on the slot the owner gives it
// (so it reaches past a lower slot above and below), an optional 22 px icon and a one-line label,
// centred together. The label is cut with an ellipsis when it does not fit; the pill keeps its width.
// It darkens while hovered or pressed and reports a tap through `clicked`, nothing else.
Item {
    id: button
    objectName: "pill_button"

    property string text: ""
    property string icon_name: ""
    property color base_color: "#334155"

    readonly property bool has_icon: icon_name !== ""
    readonly property alias pressed: touch_area.pressed
    readonly property alias hovered: touch_area.hovered
    // The background change, for whoever needs to know how long it takes.
    readonly property alias fade: fade

    signal clicked()

    TextMetrics {
        id: ellipsis_metrics
        font: label.font
        text: "\u2026"
    }

    Rectangle {
        id: pill
        objectName: "pill_button_body"
        x: 0
        y: (button.height - 56) / 2
        width: button.width
        height: 56
        radius: 28
        border.width: 0
        border.color: "transparent"
        color: touch_area.pressed ? Palette.darken(button.base_color, 0.2)
             : touch_area.hovered ? Palette.darken(button.base_color, 0.1)
             : button.base_color

        Behavior on color {
            ColorAnimation {
                id: fade
                duration: 150
                easing.type: Easing.Linear
            }
        }

        TouchArea {
            id: touch_area
            objectName: "pill_button_area"
            x: 0
            y: 0
            width: pill.width
            height: 56

            onClicked: button.clicked()
        }

        // The content row: 16 px padding on both sides, the icon and the label 10 px apart,
        // centred as one group in what is left.
        Item {
            id: content
            objectName: "pill_button_content"

            readonly property real room: pill.width - 32 - (button.has_icon ? 32 : 0)
            readonly property real natural_width: Math.ceil(label.implicitWidth)
            readonly property real label_width: Math.max(Math.min(natural_width, room),
                                                         Math.min(natural_width, Math.ceil(ellipsis_metrics.advanceWidth)))
            readonly property real group_width: (button.has_icon ? 32 : 0) + label_width

            x: 16 + Math.max(0, (pill.width - 32 - group_width) / 2)
            y: 0
            width: group_width
            height: 56

            Loader {
                objectName: "pill_button_icon_slot"
                x: 0
                y: 17
                width: 22
                height: 22
                active: button.has_icon
                sourceComponent: Component {
                    Icon {
                        objectName: "pill_button_icon"
                        name: button.icon_name
                        size: 22
                        color: "#ffffff"
                    }
                }
            }

            Text {
                id: label
                objectName: "pill_button_label"
                textFormat: Text.PlainText
                x: button.has_icon ? 32 : 0
                y: (56 - height) / 2
                width: content.label_width
                height: Math.ceil(implicitHeight)
                text: button.text
                font.pixelSize: 16
                font.weight: 600
                color: "#ffffff"
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
