import Terminal
import QtQuick

// The small text button of the employee screens: a transparent 48 px strip whose only feedback is
// its label colour, darkened while pressed (0.2) or hovered (0.1), switching at once. Without a width
// from its user it is as wide as its label; a wider button keeps the label centred.
Rectangle {
    id: button

    property string text: ""
    property color text_color: "#94a3b8"

    signal clicked()

    implicitWidth: label.width
    implicitHeight: 48
    height: 48
    color: "#00000000"

    TouchArea {
        id: touch_area
        objectName: "touch_button_area"
        x: 0
        y: 0
        width: button.width
        height: 48
        enabled: true

        onClicked: button.clicked()
    }

    Text {
        id: label
        objectName: "touch_button_label"
        x: (button.width - width) / 2
        y: (48 - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: touch_area.pressed ? Palette.darken(button.text_color, 0.2)
             : touch_area.hovered ? Palette.darken(button.text_color, 0.1)
             : button.text_color
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
