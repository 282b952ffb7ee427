import Terminal
import QtQuick

// The reason of the last tunnel failure, on red, as ssh or the program gave it (never markup).
Rectangle {
    id: block
    objectName: "AdminSupportMessageRow"

    readonly property int content_width: 18 + 8 + message.width

    radius: 8
    color: "#ef4444"
    border.width: 0

    Icon {
        objectName: "support_message_icon"
        x: 16 + Math.max(0, (block.width - 32 - block.content_width) / 2)
        y: 0
        width: 18
        height: 18
        name: "close"
        size: 18
        color: "#ffffff"
    }

    Text {
        id: message
        objectName: "support_message_text"
        x: 16 + Math.max(0, (block.width - 32 - block.content_width) / 2) + 26
        y: 0
        width: Math.ceil(implicitWidth)
        height: 36
        textFormat: Text.PlainText
        text: AppState.support_message
        font.pixelSize: 13
        font.weight: Font.Medium
        color: "#ffffff"
        verticalAlignment: Text.AlignVCenter
    }
}
