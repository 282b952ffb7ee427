import Terminal
import QtQuick

// The identified employee's screen: the status card, the title, the four time-action tiles and the
// bottom row (cancel, then the enrolment shortcuts for the methods on offer), 32 px apart and centred
// as one block in the height; taller than the area, the block starts at the top and runs past it.
// The tiles' activity follows `work_state` by exact comparison.
Item {
    id: screen
    objectName: "ActionScreen"

    readonly property real rows_height: status_card.height + title.height + 120 + 48
    readonly property real first_row_y: 32 + Math.max(0, (height - 64 - (rows_height + 96)) / 2)

    WorkStatusBadge {
        id: status_card
        x: 32
        y: screen.first_row_y
        width: 960
        height: implicitHeight
    }

    Text {
        id: title
        objectName: "action_title"
        x: 32
        y: status_card.y + status_card.height + 32
        width: 960
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: TranslationGlobal.select_action
        font.pixelSize: 24
        font.weight: Font.DemiBold
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Four 180 px tiles, 24 px apart, centred in the 960 px row.
    Item {
        id: tile_row
        objectName: "action_tile_row"
        x: 32
        y: title.y + title.height + 32
        width: 960
        height: 120

        ActionTile {
            objectName: "clock_in_tile"
            x: 84
            y: 0
            icon: "play"
            accent: "#22c55e"
            label: TranslationGlobal.clock_in
            active: AppState.work_state === "stopped"
            onClicked: screen.request(1)
        }

        ActionTile {
            objectName: "break_start_tile"
            x: 288
            y: 0
            icon: "pause"
            accent: "#eab308"
            label: TranslationGlobal.break_start
            active: AppState.work_state === "running"
            onClicked: screen.request(3)
        }

        ActionTile {
            objectName: "break_end_tile"
            x: 492
            y: 0
            icon: "play"
            accent: "#3b82f6"
            label: TranslationGlobal.break_end
            active: AppState.work_state === "paused"
            onClicked: screen.request(4)
        }

        ActionTile {
            objectName: "clock_out_tile"
            x: 696
            y: 0
            icon: "stop"
            accent: "#ef4444"
            label: TranslationGlobal.clock_out
            active: AppState.work_state === "running" || AppState.work_state === "paused"
            onClicked: screen.request(2)
        }
    }

    // Cancel and the shortcuts that exist, 24 px apart, centred as one group in the 960 px row.
    Item {
        id: bottom_row
        objectName: "action_bottom_row"

        readonly property real nfc_width: nfc_slot.item ? nfc_slot.item.implicitWidth : 0
        readonly property real fingerprint_width: fingerprint_slot.item ? fingerprint_slot.item.implicitWidth : 0
        readonly property int count: 1 + (nfc_slot.item ? 1 : 0) + (fingerprint_slot.item ? 1 : 0)
        readonly property real group_width: cancel_button.implicitWidth + nfc_width + fingerprint_width + 24 * (count - 1)

        x: 32
        y: tile_row.y + 120 + 32
        width: 960
        height: 48

        TouchButton {
            id: cancel_button
            objectName: "action_cancel_button"
            x: (960 - bottom_row.group_width) / 2
            y: 0
            width: implicitWidth
            text: TranslationGlobal.cancel
            onClicked: {
                AppState.current_screen = 0
                AppState.back_to_idle()
            }
        }

        Loader {
            id: nfc_slot
            objectName: "RegisterNfcButton_slot"
            x: cancel_button.x + cancel_button.width + 24
            y: 0
            width: bottom_row.nfc_width
            height: 48
            active: AppState.nfc_available
            sourceComponent: Component {
                TouchButton {
                    objectName: "RegisterNfcButton"
                    text: TranslationGlobal.register_nfc
                    text_color: "#3b82f6"
                    onClicked: {
                        AppState.nfc_enroll_step = 0
                        AppState.start_nfc_enrollment()
                    }
                }
            }
        }

        Loader {
            id: fingerprint_slot
            objectName: "RegisterFingerprintButton_slot"
            x: nfc_slot.x + (nfc_slot.item ? bottom_row.nfc_width + 24 : 0)
            y: 0
            width: bottom_row.fingerprint_width
            height: 48
            active: AppState.fingerprint_available
            sourceComponent: Component {
                TouchButton {
                    objectName: "RegisterFingerprintButton"
                    text: TranslationGlobal.register_fingerprint
                    text_color: "#3b82f6"
                    onClicked: AppState.start_fingerprint_enrollment()
                }
            }
        }
    }

    // A tile stores its code, then asks the program to perform the action.
    function request(code) {
        AppState.clock_action = code
        AppState.request_clock_action(code)
    }
}
