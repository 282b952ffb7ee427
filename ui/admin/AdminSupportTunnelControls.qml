import Terminal
import QtQuick

// One button in one 220 x 48 slot, chosen by the tunnel's state: start (disconnected or failed),
// connecting (no action) or stop. Start and stop only ask ConfirmDialog.
Item {
    id: block
    objectName: "AdminSupportTunnelControls"

    Loader {
        objectName: "support_start_slot"
        x: 0
        y: 0
        width: 220
        height: 48
        active: AppState.support_state === 0 || AppState.support_state === 3
        sourceComponent: Component {
            PillButton {
                objectName: "AdminSupportStartButton"
                base_color: Palette.primary
                icon_name: "support"
                text: TranslationGlobal.start_support
                onClicked: {
                    AppState.confirm_message = TranslationGlobal.confirm_start_support
                    AppState.confirm_action = "start-support"
                    AppState.confirm_visible = true
                }
            }
        }
    }

    Loader {
        objectName: "support_stop_slot"
        x: 0
        y: 0
        width: 220
        height: 48
        active: AppState.support_state === 2
        sourceComponent: Component {
            PillButton {
                objectName: "AdminSupportStopButton"
                base_color: Palette.danger
                icon_name: "close"
                text: TranslationGlobal.stop_support
                onClicked: {
                    AppState.confirm_message = TranslationGlobal.confirm_stop_support
                    AppState.confirm_action = "stop-support"
                    AppState.confirm_visible = true
                }
            }
        }
    }

    Loader {
        objectName: "support_connecting_slot"
        x: 0
        y: 0
        width: 220
        height: 48
        active: AppState.support_state === 1
        sourceComponent: Component {
            PillButton {
                objectName: "AdminSupportConnectingButton"
                base_color: Palette.surface_light
                icon_name: "support"
                text: TranslationGlobal.support_connecting
            }
        }
    }
}
