import Terminal
import QtQuick

// Identification in progress: a round badge with the icon of the method in use above one status
// line, centred as a block on the screen. No path of the program shows it; it takes no input.
Item {
    id: screen
    objectName: "AuthScreen"

    readonly property real status_height: Math.ceil(status_text.implicitHeight)
    readonly property real block_y: Math.max(0, (height - 104 - status_height) / 2)

    Rectangle {
        id: badge
        objectName: "auth_badge"
        x: (screen.width - 80) / 2
        y: screen.block_y
        width: 80
        height: 80
        radius: 40
        color: "#1e293b"
        border.width: 4
        border.color: "#3b82f6"

        Icon {
            objectName: "auth_icon"
            x: 22
            y: 22
            // One test for the icon, two for the text: the PIN (3) shows the fingerprint icon.
            name: AppState.auth_method === 2 ? "nfc" : "fingerprint"
            size: 36
            color: "#3b82f6"
        }
    }

    Text {
        id: status_text
        objectName: "auth_status_text"
        x: 0
        y: screen.block_y + 104
        width: screen.width
        height: screen.status_height
        textFormat: Text.PlainText
        text: AppState.auth_method === 2 ? TranslationGlobal.reading_nfc
            : AppState.auth_method === 1 ? TranslationGlobal.detecting_fingerprint
            : TranslationGlobal.authenticating
        font.pixelSize: 22
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
