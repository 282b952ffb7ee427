import Terminal
import QtQuick

// The remote-support card of the maintenance tab: a header with the tunnel's status, a fixed
// description and six blocks that exist only while their conditions hold. The buttons inside only
// ask ConfirmDialog; the work runs once the administrator confirms.
Rectangle {
    id: card
    objectName: "AdminSupportCard"

    readonly property int row_width: width - 40
    readonly property int state_value: AppState.support_state
    readonly property color status_color: state_value === 1 ? "#eab308"
                                        : state_value === 2 ? "#22c55e"
                                        : state_value === 3 ? "#ef4444" : "#64748b"
    readonly property string status_text: state_value === 1 ? TranslationGlobal.support_connecting
                                        : state_value === 2 ? TranslationGlobal.support_connected
                                        : state_value === 3 ? TranslationGlobal.support_error
                                        : TranslationGlobal.support_disconnected
    // While the tunnel controls are shown the card takes the tab's free height.
    readonly property bool takes_free_height: tunnel_slot.active

    implicitHeight: 20 + content.implicitHeight + 20
    radius: 16
    color: "#1e293b"
    border.width: 1
    border.color: "#334155"

    Column {
        id: content
        x: 20
        y: 20
        width: card.row_width
        spacing: 16

        Item {
            id: header
            objectName: "support_header"
            width: card.row_width
            height: Math.max(Math.ceil(title.implicitHeight), 12, Math.ceil(status.implicitHeight))

            Text {
                id: title
                objectName: "support_title"
                x: 0
                y: 0
                width: Math.ceil(implicitWidth)
                height: header.height
                textFormat: Text.PlainText
                text: TranslationGlobal.remote_support
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "#f1f5f9"
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                id: dot
                objectName: "support_status_dot"
                x: title.width + 12
                y: 6
                width: 12
                height: 12
                radius: 6
                color: card.status_color
            }

            Text {
                id: status
                objectName: "support_status_text"
                x: dot.x + 12 + 12
                y: 0
                width: Math.ceil(implicitWidth)
                height: header.height
                textFormat: Text.PlainText
                text: card.status_text
                font.pixelSize: 14
                color: card.status_color
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            objectName: "support_description"
            width: card.row_width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.support_description
            font.pixelSize: 14
            color: "#94a3b8"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "support_key_progress_slot"
            active: AppState.support_configured
            visible: active
            width: card.row_width
            height: active ? 40 : 0
            sourceComponent: Component { AdminSupportKeyProgress {} }
        }

        Loader {
            objectName: "support_register_slot"
            active: AppState.support_configured && !AppState.support_registering
            visible: active
            width: card.row_width
            height: active ? 48 : 0
            sourceComponent: Component { AdminSupportRegisterKeyButton {} }
        }

        Loader {
            objectName: "support_details_slot"
            active: AppState.support_configured && AppState.support_state === 2
            visible: active
            width: card.row_width
            height: active ? 64 : 0
            sourceComponent: Component { AdminSupportDetails {} }
        }

        Loader {
            objectName: "support_message_slot"
            // Every message is a failure: of the tunnel or of the key registration.
            active: AppState.support_message !== ""
            visible: active
            width: card.row_width
            height: active ? 36 : 0
            sourceComponent: Component { AdminSupportMessageRow {} }
        }

        Loader {
            objectName: "support_not_configured_slot"
            active: !AppState.support_configured
            visible: active
            width: card.row_width
            height: active ? 40 : 0
            sourceComponent: Component { AdminSupportNotConfiguredRow {} }
        }

        Loader {
            id: tunnel_slot
            objectName: "support_tunnel_slot"
            active: AppState.support_configured && AppState.support_key_registered
            visible: active
            width: card.row_width
            height: active ? 48 : 0
            sourceComponent: Component { AdminSupportTunnelControls {} }
        }
    }
}
