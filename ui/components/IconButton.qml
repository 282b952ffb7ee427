import Terminal
import QtQuick

// The pill button with a white icon left of a white caption, 56 px high, blue unless its user gives
// another face colour; its user gives the width. Icon and caption are centred as a pair; a caption too wide for what the 16 px paddings, the
// 22 px icon and the 10 px gap leave is cut with an ellipsis.
Item {
    id: button

    property string text: ""
    property string icon: ""
    property color face_color: "#3b82f6"

    signal clicked()

    // The caption's cell: its natural width while the pair fits, otherwise all that is left.
    readonly property real caption_natural: Math.ceil(caption.implicitWidth)
    readonly property bool caption_fits: 22 + caption_natural <= width - 42
    readonly property real caption_width: caption_fits ? caption_natural : width - 64
    readonly property real pair_x: caption_fits ? 16 + (width - 64 - caption_natural) / 2 : 16

    implicitHeight: 56
    height: 56

    Rectangle {
        id: face
        objectName: "icon_button_face"
        x: 0
        y: 0
        width: button.width
        height: 56
        radius: 28
        border.width: 0
        color: touch_area.pressed ? Palette.darken(button.face_color, 0.2)
             : touch_area.hovered ? Palette.darken(button.face_color, 0.1)
             : button.face_color

        Behavior on color {
            ColorAnimation {
                objectName: "icon_button_fade"
                duration: 150
                easing.type: Easing.Linear
            }
        }

        Icon {
            objectName: "icon_button_icon"
            x: button.pair_x
            y: 17
            name: button.icon
            size: 22
            color: "#ffffff"
        }

        Text {
            id: caption
            objectName: "icon_button_caption"
            x: button.pair_x + 32
            y: (56 - height) / 2
            width: button.caption_width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: button.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#ffffff"
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    TouchArea {
        id: touch_area
        objectName: "icon_button_area"
        x: 0
        y: 0
        width: button.width
        height: 56
        enabled: true

        onClicked: button.clicked()
    }
}
