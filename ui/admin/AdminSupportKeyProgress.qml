import Terminal
import QtQuick

// The key status line: whether the support key counts as registered, and " - Registriere..."
// while a registration runs. The dot sits on the top edge, as the row is laid out.
Rectangle {
    id: block
    objectName: "AdminSupportKeyProgress"

    readonly property color status_color: AppState.support_key_registered ? "#22c55e" : "#eab308"
    readonly property int content_width: 10 + 8 + status.width + (suffix.item ? 8 + suffix.item.width : 0)

    radius: 8
    color: "#334155"
    border.width: 0

    Item {
        id: row
        x: 16 + Math.max(0, (block.width - 32 - block.content_width) / 2)
        y: 0
        width: block.content_width
        height: 40

        Rectangle {
            objectName: "support_key_dot"
            x: 0
            y: 0
            width: 10
            height: 10
            radius: 5
            color: block.status_color
        }

        Text {
            id: status
            objectName: "support_key_status"
            x: 18
            y: 0
            width: Math.ceil(implicitWidth)
            height: 40
            textFormat: Text.PlainText
            text: AppState.support_key_registered ? TranslationGlobal.support_key_registered
                                                  : TranslationGlobal.support_key_not_registered
            font.pixelSize: 13
            font.weight: Font.Medium
            color: block.status_color
            verticalAlignment: Text.AlignVCenter
        }

        Loader {
            id: suffix
            objectName: "AdminSupportKeyProgressText"
            x: status.x + status.width + 8
            y: 0
            active: AppState.support_registering
            sourceComponent: Component {
                Text {
                    width: Math.ceil(implicitWidth)
                    height: 40
                    textFormat: Text.PlainText
                    text: " - " + TranslationGlobal.registering_key
                    font.pixelSize: 13
                    color: "#64748b"
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
