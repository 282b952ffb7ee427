import Terminal
import QtQuick

// The admin area's question before a restart, a shutdown, clearing the fingerprints or a remote
// support action: a title, the question from `confirm_message`, Cancel and a confirm button whose
// label and colour follow the pending `confirm_action`. The panel takes every tap that lands on it;
// a tap on the backdrop goes through to the admin screen beneath.
Rectangle {
    id: dialog
    objectName: "ConfirmDialog"

    readonly property string action: AppState.confirm_action
    readonly property string confirm_label: action === "reboot" ? TranslationGlobal.restart
                                          : action === "shutdown" ? TranslationGlobal.power_off
                                          : action === "register-key" ? TranslationGlobal.register_key
                                          : action === "start-support" ? TranslationGlobal.start_support
                                          : action === "stop-support" ? TranslationGlobal.stop_support
                                          : TranslationGlobal["delete"]
    readonly property color confirm_color: action === "reboot" ? "#eab308"
                                         : action === "register-key" || action === "start-support" ? "#3b82f6"
                                         : "#ef4444"

    readonly property real title_height: Math.ceil(title.implicitHeight)
    readonly property real message_height: Math.ceil(message.implicitHeight)
    readonly property real panel_height: title_height + message_height + 160

    color: "#80000000"

    Rectangle {
        id: panel
        objectName: "confirm_dialog_panel"
        x: (dialog.width - 400) / 2
        y: Math.max(0, (dialog.height - dialog.panel_height) / 2)
        width: 400
        height: dialog.panel_height
        color: "#1e293b"
        border.width: 1
        border.color: "#334155"
        radius: 20

        TapShield {
            objectName: "confirm_dialog_panel_area"
            x: 0
            y: 0
            width: panel.width
            height: panel.height
        }

        Text {
            id: title
            objectName: "confirm_dialog_title"
            textFormat: Text.PlainText
            x: 32
            y: 32
            width: 336
            height: dialog.title_height
            text: TranslationGlobal.confirmation
            font.pixelSize: 22
            font.weight: 600
            color: "#f1f5f9"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.NoWrap
        }

        Text {
            id: message
            objectName: "confirm_dialog_message"
            textFormat: Text.PlainText
            x: 32
            y: 56 + dialog.title_height
            width: 336
            height: dialog.message_height
            text: AppState.confirm_message
            font.pixelSize: 16
            color: "#94a3b8"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Item {
            objectName: "confirm_dialog_buttons"
            x: 32
            y: 80 + dialog.title_height + dialog.message_height
            width: 336
            height: 48

            PillButton {
                objectName: "confirm_dialog_cancel"
                x: 10
                y: 0
                width: 140
                height: 48
                text: TranslationGlobal.cancel
                base_color: "#334155"

                onClicked: {
                    AppState.confirm_visible = false
                    AppState.confirm_action = ""
                }
            }

            PillButton {
                objectName: "confirm_dialog_confirm"
                x: 166
                y: 0
                width: 160
                height: 48
                text: dialog.confirm_label
                base_color: dialog.confirm_color

                onClicked: {
                    AppState.confirm_visible = false
                    AppState.action_confirmed()
                }
            }
        }
    }
}
