import Terminal
import QtQuick

// The 64-pixel band across the top: the clock pictogram (held for 4 seconds it opens the admin PIN
// login), the title, and the network and server state. It stays whatever screen is shown.
Rectangle {
    id: header
    objectName: "header_bar"

    // True while the clock pictogram is held; the milliseconds the hold has lasted, in steps of 100.
    property bool admin_hold_active: false
    property int admin_hold_ms: 0

    height: 64
    color: "#1e293b"

    Rectangle {
        objectName: "header_rule"
        x: 0
        y: 63
        width: header.width
        height: 1
        color: "#334155"
    }

    Item {
        id: admin_hold_button
        objectName: "admin_hold_button"
        x: 24
        y: 12
        width: 40
        height: 40

        Icon {
            objectName: "admin_hold_icon"
            x: 6
            y: 6
            name: "clock"
            size: 28
            color: header.admin_hold_active ? "#eab308" : "#3b82f6"
        }

        TouchArea {
            id: admin_hold_area
            objectName: "admin_hold_area"
            x: 0
            y: 0
            width: 40
            height: 40
            enabled: true

            // A moving finger keeps the hold; only lifting it (or a cancelled touch) ends it.
            onPressedChanged: {
                header.admin_hold_active = pressed
                header.admin_hold_ms = 0
            }
        }
    }

    Text {
        id: title_text
        objectName: "title_text"
        x: admin_hold_button.x + admin_hold_button.width + 12
        y: (header.height - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: TranslationGlobal.app_title
        font.pixelSize: 22
        font.weight: Font.Bold
        color: "#f1f5f9"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The right group ends 24 pixels from the right edge: WiFi, 16, server pictogram, 6, status text.
    Item {
        id: status_group
        objectName: "status_group"
        width: wifi_icon.width + 16 + server_icon.width + 6 + server_status_text.width
        height: header.height
        x: header.width - 24 - width
        y: 0

        Icon {
            id: wifi_icon
            objectName: "wifi_icon"
            x: 0
            y: (header.height - height) / 2
            size: 20
            name: AppState.wifi_connected ? "wifi" : "wifi-off"
            color: AppState.wifi_connected ? "#22c55e" : "#ef4444"
        }

        Icon {
            id: server_icon
            objectName: "server_icon"
            x: wifi_icon.width + 16
            y: (header.height - height) / 2
            name: "server"
            size: 18
            color: AppState.server_online ? "#22c55e" : "#ef4444"
        }

        Text {
            id: server_status_text
            objectName: "server_status_text"
            x: server_icon.x + server_icon.width + 6
            y: (header.height - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.server_online ? TranslationGlobal.online : TranslationGlobal.offline
            font.pixelSize: 14
            color: AppState.server_online ? "#22c55e" : "#ef4444"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Runs while the pictogram is held; the 40th tick (4.0 s after the touch) opens the PIN login.
    Timer {
        id: admin_hold_timer
        objectName: "admin_hold_timer"
        interval: 100
        repeat: true
        running: header.admin_hold_active
        onTriggered: {
            header.admin_hold_ms = header.admin_hold_ms + 100
            if (header.admin_hold_ms >= 4000) {
                header.admin_hold_active = false
                header.admin_hold_ms = 0
                AppState.admin_login_visible = true
            }
        }
    }
}
