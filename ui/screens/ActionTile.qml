import Terminal
import QtQuick

// One 180 x 120 time-action tile: icon above label, centred as a block. Active, it shows its accent
// (darkened 0.15 hovered, 0.3 pressed) and takes touches; inactive, it is slate with a 2 px border,
// grey content and a disabled touch area. Every background change fades over 150 ms.
Rectangle {
    id: tile

    property string icon: ""
    property color accent: "#3b82f6"
    property string label: ""
    property bool active: false

    signal clicked()

    readonly property real label_width: Math.ceil(label_text.implicitWidth)
    readonly property real label_height: Math.ceil(label_text.implicitHeight)
    readonly property real block_y: (120 - (36 + 12 + label_height)) / 2

    width: 180
    height: 120
    implicitWidth: 180
    implicitHeight: 120
    radius: 20
    border.width: active ? 0 : 2
    border.color: "#334155"
    color: !active ? "#1e293b"
         : touch_area.pressed ? Palette.darken(accent, 0.3)
         : touch_area.hovered ? Palette.darken(accent, 0.15)
         : accent

    Behavior on color {
        ColorAnimation {
            objectName: "action_tile_fade"
            duration: 150
            easing.type: Easing.Linear
        }
    }

    TouchArea {
        id: touch_area
        objectName: "action_tile_area"
        x: 0
        y: 0
        width: 180
        height: 120
        enabled: tile.active

        onClicked: tile.clicked()
    }

    Icon {
        objectName: "action_tile_icon"
        x: 72
        y: tile.block_y
        name: tile.icon
        size: 36
        color: tile.active ? "#ffffff" : "#64748b"
    }

    Text {
        id: label_text
        objectName: "action_tile_label"
        x: (180 - width) / 2
        y: tile.block_y + 48
        width: tile.label_width
        height: tile.label_height
        textFormat: Text.PlainText
        text: tile.label
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: tile.active ? "#ffffff" : "#64748b"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
