import Terminal
import QtQuick

// The admin PIN change: a title, a hint, six PIN dots, the keypad and Cancel, on a panel centred over
// the admin screen. A red error row or a green success row takes the hint's place while there is
// something to report. The panel fits the 536 px screen area below the header also while a row shows,
// so Cancel always stays in reach: the gaps are tighter than elsewhere and the keys sit 8 apart.
// The typed digits, the error and the dialog's own visibility live in AppState; saving hands the
// digits to the program, which checks and stores them. The panel takes every tap that lands on it;
// a tap on the backdrop goes through to the screen beneath.
Rectangle {
    id: dialog
    objectName: "AdminPinChangeDialog"

    readonly property bool has_error: AppState.admin_pin_error !== ""
    readonly property bool has_success: AppState.admin_pin_changed
    readonly property bool has_status: has_error || has_success
    readonly property int typed: Array.from(AppState.admin_pin_input).length

    readonly property real title_height: Math.ceil(title.implicitHeight)
    readonly property real hint_height: Math.ceil(hint_metrics.implicitHeight)
    readonly property real status_y: 10 + title_height + 6
    readonly property real status_height: has_status ? 36 : hint_height
    readonly property real dots_y: status_y + status_height + 8
    readonly property real keypad_y: dots_y + 24 + 10
    readonly property real keypad_height: 320 + 3 * 8
    readonly property real buttons_y: keypad_y + keypad_height + 8
    readonly property real panel_height: buttons_y + 48 + 8

    color: "#cc000000"

    Rectangle {
        id: panel
        objectName: "admin_pin_dialog_panel"
        x: (dialog.width - 400) / 2
        y: Math.max(0, (dialog.height - dialog.panel_height) / 2)
        width: 400
        height: dialog.panel_height
        color: "#1e293b"
        border.width: 1
        border.color: "#334155"
        radius: 20

        TapShield {
            objectName: "admin_pin_dialog_panel_area"
            x: 0
            y: 0
            width: panel.width
            height: panel.height
        }

        Text {
            id: title
            objectName: "admin_pin_dialog_title"
            textFormat: Text.PlainText
            x: 24
            y: 10
            width: 352
            height: dialog.title_height
            text: TranslationGlobal.change_admin_pin
            font.pixelSize: 22
            font.weight: 600
            color: "#f1f5f9"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.NoWrap
        }

        // Measures the hint's line also while a status row stands in its place.
        Text {
            id: hint_metrics
            visible: false
            textFormat: Text.PlainText
            text: TranslationGlobal.admin_pin_hint
            font.pixelSize: 14
        }

        Loader {
            objectName: "admin_pin_dialog_hint_slot"
            x: 24
            y: dialog.status_y
            width: 352
            height: dialog.hint_height
            active: !dialog.has_status
            sourceComponent: Component {
                Text {
                    objectName: "admin_pin_dialog_hint"
                    textFormat: Text.PlainText
                    text: TranslationGlobal.admin_pin_hint
                    font.pixelSize: 14
                    color: "#94a3b8"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        PinDots {
            objectName: "admin_pin_dialog_dots"
            x: 24
            y: dialog.dots_y
            width: 352
            height: 24
            pin_length: dialog.typed
        }

        Loader {
            objectName: "AdminPinChangeErrorRow_slot"
            x: 24
            y: dialog.status_y
            width: 352
            height: 36
            active: dialog.has_error
            sourceComponent: Component {
                IconLabelRow {
                    objectName: "AdminPinChangeErrorRow"
                    color: "#ef4444"
                    icon_name: "close"
                    text: AppState.admin_pin_error
                }
            }
        }

        Loader {
            objectName: "AdminPinChangeSuccessRow_slot"
            x: 24
            y: dialog.status_y
            width: 352
            height: 36
            active: dialog.has_success && !dialog.has_error
            sourceComponent: Component {
                IconLabelRow {
                    objectName: "AdminPinChangeSuccessRow"
                    color: "#22c55e"
                    icon_name: "check"
                    text: TranslationGlobal.admin_pin_changed
                }
            }
        }

        Keypad {
            objectName: "admin_pin_dialog_keypad"
            x: 24
            y: dialog.keypad_y
            width: 352
            height: dialog.keypad_height
            key_gap: 8

            onDigit_pressed: (digit) => {
                if (dialog.typed < 6)
                    AppState.admin_pin_input = AppState.admin_pin_input + digit
            }
            onDelete_pressed: {
                AppState.admin_pin_input = ""
                AppState.admin_pin_error = ""
            }
            onConfirm_pressed: AppState.change_admin_pin(AppState.admin_pin_input)
        }

        PillButton {
            objectName: "admin_pin_dialog_cancel"
            x: 24 + 96
            y: dialog.buttons_y
            width: 160
            height: 48
            text: TranslationGlobal.cancel
            base_color: "#334155"

            onClicked: {
                AppState.admin_pin_dialog_visible = false
                AppState.admin_pin_input = ""
                AppState.admin_pin_error = ""
            }
        }
    }
}
