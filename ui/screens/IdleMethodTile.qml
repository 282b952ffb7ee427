import Terminal
import QtQuick

// A grey hint of one identification method on the idle screen: a 24 px icon, 8 px, the caption,
// both centred in the height the row gives. Takes no input.
Item {
    id: tile

    property string icon_name: ""
    property string caption: ""

    readonly property real caption_width: Math.ceil(caption_text.implicitWidth)
    readonly property real caption_height: Math.ceil(caption_text.implicitHeight)

    implicitWidth: 32 + caption_width
    implicitHeight: Math.max(24, caption_height)

    Icon {
        objectName: "idle_method_icon"
        x: 0
        y: (tile.height - 24) / 2
        name: tile.icon_name
        size: 24
        color: "#64748b"
    }

    Text {
        id: caption_text
        objectName: "idle_method_caption"
        x: 32
        y: (tile.height - height) / 2
        width: tile.caption_width
        height: tile.caption_height
        textFormat: Text.PlainText
        text: tile.caption
        font.pixelSize: 16
        color: "#64748b"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
