import Terminal
import QtQuick

// Shown while remote support is not configured.
Rectangle {
    id: block
    objectName: "AdminSupportNotConfiguredRow"

    readonly property int content_width: 18 + 8 + hint.width

    radius: 8
    color: "#334155"
    border.width: 0

    Icon {
        objectName: "support_not_configured_icon"
        x: 16 + Math.max(0, (block.width - 32 - block.content_width) / 2)
        y: 0
        width: 18
        height: 18
        name: "info"
        size: 18
        color: "#64748b"
    }

    Text {
        id: hint
        objectName: "support_not_configured_text"
        x: 16 + Math.max(0, (block.width - 32 - block.content_width) / 2) + 26
        y: 0
        width: Math.ceil(implicitWidth)
        height: 40
        textFormat: Text.PlainText
        text: TranslationGlobal.support_not_configured
        font.pixelSize: 13
        color: "#64748b"
        verticalAlignment: Text.AlignVCenter
    }
}
