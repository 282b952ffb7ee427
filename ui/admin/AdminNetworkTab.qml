import Terminal
import QtQuick

// Admin tab 1: the connection state, the public and LAN addresses and the WiFi name in one card,
// and the button that opens the WiFi set-up and starts a scan. The title's cell takes the height
// the card and the button row leave, so both sit at the bottom of the 500-pixel content.
Flickable {
    id: tab
    objectName: "AdminNetworkTab"

    readonly property int row_width: width - 88
    // 500 less the paddings (2 x 24), the spacings (2 x 20), the card (217) and the button row (52).
    readonly property int title_cell: Math.max(Math.ceil(title.implicitHeight), 143)

    clip: true
    interactive: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: 500

    Item {
        id: content_column
        x: 0
        y: 0
        width: tab.width
        height: 500

        Text {
            id: title
            objectName: "network_title"
            x: 24
            y: 24
            width: tab.width - 48
            height: tab.title_cell
            textFormat: Text.PlainText
            text: TranslationGlobal.network_status
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: card
            objectName: "network_card"
            x: 24
            y: 24 + tab.title_cell + 20
            width: tab.width - 48
            height: 217
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            AdminInfoRow {
                objectName: "network_connection_row"
                x: 20
                y: 20
                width: tab.row_width
                label: TranslationGlobal.connection_status
                value: AppState.system_online ? TranslationGlobal.online : TranslationGlobal.offline
            }
            AdminInfoRow {
                objectName: "public_ip_row"
                x: 20
                y: 64
                width: tab.row_width
                label: TranslationGlobal.public_ip
                value: AppState.admin_public_ip
            }
            AdminInfoRow {
                objectName: "lan_ip_row"
                x: 20
                y: 108
                width: tab.row_width
                label: TranslationGlobal.lan_ip
                value: AppState.admin_lan_ip
            }
            Rectangle {
                objectName: "network_separator"
                x: 20
                y: 152
                width: tab.row_width
                height: 1
                color: "#334155"
                border.width: 0
            }
            AdminInfoRow {
                objectName: "wifi_ssid_row"
                x: 20
                y: 157
                width: tab.row_width
                label: TranslationGlobal.wifi_ssid
                value: AppState.admin_wifi_ssid !== "" ? AppState.admin_wifi_ssid : TranslationGlobal.not_connected
            }
        }

        Item {
            objectName: "network_button_row"
            x: 24
            y: card.y + card.height + 20
            width: tab.width - 48
            height: 52

            PillButton {
                objectName: "configure_wifi_button"
                x: 0
                y: 0
                width: 280
                height: 52
                base_color: "#3b82f6"
                icon_name: "wifi"
                text: TranslationGlobal.configure_wifi
                onClicked: {
                    AppState.wifi_modal_visible = true
                    AppState.wifi_scan()
                }
            }
        }
    }
}
