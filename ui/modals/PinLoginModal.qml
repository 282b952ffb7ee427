import Terminal
import QtQuick

// Host of the admin PIN login modal: a full-window layer, transparent and without content while not
// shown; while shown it dims everything beneath it and holds the modal's content, made afresh each
// time it opens: a panel with the title, a close button, the hint, six PIN dots, a red error row
// while there is a message, and the keypad. The typed PIN and the error text belong to this host;
// a tap outside the panel or on the close button asks to close, the confirm key to log in.
Rectangle {
    id: modal
    objectName: "pin_login_modal"

    property bool shown: false
    property string message_text: ""
    property string pin_text: ""

    readonly property int typed: Array.from(pin_text).length

    signal close_requested()
    signal login_requested(string pin)

    color: shown ? "#cc000000" : "#00000000"

    Loader {
        objectName: "pin_login_modal_content_slot"
        x: 0
        y: 0
        width: modal.width
        height: modal.height
        active: modal.shown
        sourceComponent: Component {
            Item {
                id: content
                objectName: "PinLoginModalContent"

                readonly property bool has_message: modal.message_text !== ""
                readonly property real title_width: Math.ceil(title.implicitWidth)
                readonly property real header_height: Math.max(Math.ceil(title.implicitHeight), 32)
                readonly property real hint_height: Math.ceil(hint.implicitHeight)
                readonly property real dots_y: 24 + header_height + 20 + hint_height + 20
                readonly property real keypad_y: dots_y + 24 + 20 + (has_message ? 56 : 0)
                readonly property real panel_height: keypad_y + 368 + 24

                TouchArea {
                    objectName: "pin_login_backdrop_area"
                    x: 0
                    y: 0
                    width: content.width
                    height: content.height

                    onClicked: modal.close_requested()
                }

                Rectangle {
                    id: panel
                    objectName: "pin_login_panel"
                    x: (content.width - 400) / 2
                    y: Math.max(0, (content.height - content.panel_height) / 2)
                    width: 400
                    height: content.panel_height
                    color: "#1e293b"
                    border.width: 1
                    border.color: "#334155"
                    radius: 20

                    // Keeps taps on the panel between its controls from reaching the backdrop.
                    TapShield {
                        objectName: "pin_login_panel_area"
                        x: 0
                        y: 0
                        width: panel.width
                        height: panel.height
                    }

                    Icon {
                        objectName: "pin_login_shield_icon"
                        x: 24
                        y: 24 + (content.header_height - 24) / 2
                        name: "shield"
                        size: 24
                        color: "#3b82f6"
                    }

                    Text {
                        id: title
                        objectName: "pin_login_title"
                        textFormat: Text.PlainText
                        x: 24 + 36
                        y: 24
                        width: content.title_width
                        height: content.header_height
                        text: TranslationGlobal.settings
                        font.pixelSize: 22
                        font.weight: 600
                        color: "#f1f5f9"
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                    }

                    Rectangle {
                        objectName: "pin_login_close_button"
                        x: 24 + 320
                        y: 24
                        width: 32
                        height: 32
                        radius: 16
                        border.width: 0
                        color: close_area.hovered ? "#334155" : "#00000000"

                        TouchArea {
                            id: close_area
                            objectName: "pin_login_close_area"
                            x: 0
                            y: 0
                            width: 32
                            height: 32

                            onClicked: modal.close_requested()
                        }

                        Icon {
                            objectName: "pin_login_close_icon"
                            x: 7
                            y: 7
                            name: "close"
                            size: 18
                            color: "#94a3b8"
                        }
                    }

                    Text {
                        id: hint
                        objectName: "pin_login_hint"
                        textFormat: Text.PlainText
                        x: 24
                        y: 24 + content.header_height + 20
                        width: 352
                        height: content.hint_height
                        text: TranslationGlobal.admin_pin_hint
                        font.pixelSize: 14
                        color: "#94a3b8"
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.NoWrap
                    }

                    PinDots {
                        objectName: "pin_login_dots"
                        x: 24
                        y: content.dots_y
                        width: 352
                        height: 24
                        pin_length: modal.typed
                    }

                    Loader {
                        objectName: "pin_login_error_row_slot"
                        x: 24
                        y: content.dots_y + 24 + 20
                        width: 352
                        height: 36
                        active: content.has_message
                        sourceComponent: Component {
                            IconLabelRow {
                                objectName: "pin_login_error_row"
                                color: "#ef4444"
                                icon_name: "close"
                                text: modal.message_text
                            }
                        }
                    }

                    Keypad {
                        objectName: "pin_login_keypad"
                        x: 24
                        y: content.keypad_y
                        width: 352
                        height: 368

                        onDigit_pressed: (digit) => {
                            if (modal.typed < 6)
                                modal.pin_text = modal.pin_text + digit
                        }
                        onDelete_pressed: {
                            modal.pin_text = ""
                            modal.message_text = ""
                        }
                        onConfirm_pressed: modal.login_requested(modal.pin_text)
                    }
                }
            }
        }
    }
}
