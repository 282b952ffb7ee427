import Terminal
import QtQuick

// Admin tab 2: the three identification-method switches, the way into the admin PIN change, and
// Save. A switch only changes its AppState flag; nothing is stored until Save.
Flickable {
    id: tab
    objectName: "AdminAuthTab"

    readonly property int card_width: width - 64
    readonly property int row_width: width - 112

    clip: true
    interactive: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: 600

    Item {
        id: content_column
        x: 0
        y: 0
        width: tab.width
        height: 600

        Text {
            id: title
            objectName: "auth_title"
            x: 32
            y: 32
            width: tab.card_width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.auth_methods
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: methods_card
            objectName: "methods_card"
            x: 32
            y: title.y + title.height + 24
            width: tab.card_width
            height: 224
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            AdminToggleRow {
                objectName: "pin_switch_row"
                x: 24
                y: 24
                width: tab.row_width
                label: TranslationGlobal.pin_enabled
                checked: AppState.admin_pin_enabled
                onToggled: (state) => AppState.admin_pin_enabled = state
            }
            AdminToggleRow {
                objectName: "nfc_switch_row"
                x: 24
                y: 88
                width: tab.row_width
                label: TranslationGlobal.nfc_enabled
                checked: AppState.admin_nfc_enabled
                onToggled: (state) => AppState.admin_nfc_enabled = state
            }
            AdminToggleRow {
                objectName: "fingerprint_switch_row"
                x: 24
                y: 152
                width: tab.row_width
                label: TranslationGlobal.fingerprint_enabled
                checked: AppState.admin_fingerprint_enabled
                onToggled: (state) => AppState.admin_fingerprint_enabled = state
            }
        }

        Rectangle {
            id: pin_card
            objectName: "admin_pin_card"
            x: 32
            y: methods_card.y + methods_card.height + 24
            width: tab.card_width
            height: 24 + pin_title.height + 16 + pin_hint.height + 16 + 48 + 24
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            Text {
                id: pin_title
                objectName: "admin_pin_title"
                x: 24
                y: 24
                width: tab.row_width
                height: Math.ceil(implicitHeight)
                textFormat: Text.PlainText
                text: TranslationGlobal.admin_pin_setting
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "#f1f5f9"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: pin_hint
                objectName: "admin_pin_hint"
                x: 24
                y: pin_title.y + pin_title.height + 16
                width: tab.row_width
                height: Math.ceil(implicitHeight)
                textFormat: Text.PlainText
                text: TranslationGlobal.admin_pin_hint
                font.pixelSize: 14
                color: "#94a3b8"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                objectName: "change_pin_row"
                x: 24
                y: pin_hint.y + pin_hint.height + 16
                width: tab.row_width
                height: 48

                PillButton {
                    objectName: "change_pin_button"
                    x: 0
                    y: 0
                    width: 220
                    height: 48
                    base_color: "#3b82f6"
                    icon_name: "shield"
                    text: TranslationGlobal.change_admin_pin
                    onClicked: {
                        AppState.admin_pin_input = ""
                        AppState.admin_pin_error = ""
                        AppState.admin_pin_changed = false
                        AppState.admin_pin_dialog_visible = true
                    }
                }
            }
        }

        Item {
            objectName: "save_row"
            x: 32
            y: pin_card.y + pin_card.height + 24
            width: tab.card_width
            height: 56

            PillButton {
                objectName: "save_button"
                x: tab.card_width - 200
                y: 0
                width: 200
                height: 56
                base_color: "#22c55e"
                icon_name: "save"
                text: TranslationGlobal.save
                onClicked: AppState.save_admin_settings()
            }
        }
    }
}
