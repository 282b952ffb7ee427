import Terminal
import QtQuick

// The on-screen keyboard: a 580 x 240 panel, centred in the width its host gives it (or at the left
// edge when that is narrower), with four rows of keys: QWERTZ letters without umlauts, backspace,
// two shift keys, "123"/"ABC", the space bar and enter. A tap hands its text to
// KeyboardGlobal.keyboard_key, which types it into the focused field. The keyboard keeps no state:
// shift (one-shot) and symbol mode live in KeyboardGlobal and so outlive every keyboard.
Item {
    id: keyboard
    objectName: "on_screen_keyboard"

    implicitWidth: 580
    implicitHeight: 240

    // Each letter key's text without shift, with shift, in symbol mode, in symbol mode with shift.
    // m has no symbol and types itself in both modes.
    readonly property var row1_keys: [
        ["q", "Q", "1", "!"], ["w", "W", "2", "\""], ["e", "E", "3", "§"], ["r", "R", "4", "$"],
        ["t", "T", "5", "%"], ["z", "Z", "6", "&"], ["u", "U", "7", "/"], ["i", "I", "8", "("],
        ["o", "O", "9", ")"], ["p", "P", "0", "="]]
    readonly property var row2_keys: [
        ["a", "A", "@", "€"], ["s", "S", "#", "~"], ["d", "D", "*", "^"], ["f", "F", "-", "_"],
        ["g", "G", "+", "±"], ["h", "H", ":", ";"], ["j", "J", "'", "`"], ["k", "K", "[", "{"],
        ["l", "L", "]", "}"]]
    readonly property var row3_keys: [
        ["y", "Y", ".", ">"], ["x", "X", ",", "<"], ["c", "C", "?", "¿"], ["v", "V", "!", "¡"],
        ["b", "B", "\\", "|"], ["n", "N", "/", "°"], ["m", "M", "m", "M"]]

    readonly property real key_size: 42
    readonly property real key_step: 48  // a key and the gap after it
    readonly property real row_width: 564

    // A letter key types what its cap shows, then shift is over.
    component LetterKey: KeyboardKey {
        id: letter_key
        required property var modelData
        required property int index
        y: 0
        width: 42
        has_hover: true
        rest_color: "#334155"
        text: KeyboardGlobal.symbol_mode ? letter_key.modelData[2] : letter_key.modelData[0]
        shift_text: KeyboardGlobal.symbol_mode ? letter_key.modelData[3] : letter_key.modelData[1]
        objectName: "keyboard_key_" + letter_key.modelData[0]
        onClicked: {
            KeyboardGlobal.keyboard_key(KeyboardGlobal.shift_active ? letter_key.shift_text : letter_key.text)
            KeyboardGlobal.shift_active = false
        }
    }

    component ShiftKey: KeyboardSpecialKey {
        y: 0
        width: 80
        label: "⇧"
        label_size: 16
        label_weight: 500
        pressed_color: "#3676e0"
        active: KeyboardGlobal.shift_active
        active_color: "#3b82f6"
        onClicked: KeyboardGlobal.shift_active = !KeyboardGlobal.shift_active
    }

    Rectangle {
        id: panel
        objectName: "keyboard_panel"
        x: keyboard.width > 580 ? (keyboard.width - 580) / 2 : 0
        y: 0
        width: 580
        height: 240
        radius: 12
        color: "#1e293b"
        border.width: 1
        border.color: "#334155"

        Item {
            id: panel_clip
            x: 0
            y: 0
            width: 580
            height: 240
            clip: true

            Item {
                id: row1
                objectName: "keyboard_row_1"
                x: 8
                y: 8
                width: keyboard.row_width
                height: 42
                readonly property real offset: (width - (10 * keyboard.key_step + 80)) / 2

                Repeater {
                    model: keyboard.row1_keys
                    delegate: LetterKey {
                        x: row1.offset + index * 48
                    }
                }
                KeyboardKey {
                    objectName: "keyboard_key_backspace"
                    x: parent.offset + 10 * keyboard.key_step
                    y: 0
                    width: 80
                    icon: "back"
                    has_hover: true
                    rest_color: "#1e293b"
                    onClicked: KeyboardGlobal.keyboard_key("\x08")
                }
            }

            Item {
                id: row2
                objectName: "keyboard_row_2"
                x: 8
                y: 56
                width: keyboard.row_width
                height: 42
                readonly property real offset: (width - (20 + 6 + 9 * keyboard.key_step + 20)) / 2

                Item {
                    x: parent.offset
                    y: 0
                    width: 20
                    height: 42
                }
                Repeater {
                    model: keyboard.row2_keys
                    delegate: LetterKey {
                        x: row2.offset + 26 + index * 48
                    }
                }
                Item {
                    x: parent.offset + 26 + 9 * keyboard.key_step
                    y: 0
                    width: 20
                    height: 42
                }
            }

            Item {
                id: row3
                objectName: "keyboard_row_3"
                x: 8
                y: 104
                width: keyboard.row_width
                height: 42
                readonly property real offset: (width - (80 + 6 + 7 * keyboard.key_step + 80)) / 2

                ShiftKey {
                    objectName: "keyboard_key_shift_left"
                    x: parent.offset
                }
                Repeater {
                    model: keyboard.row3_keys
                    delegate: LetterKey {
                        x: row3.offset + 86 + index * 48
                    }
                }
                ShiftKey {
                    objectName: "keyboard_key_shift_right"
                    x: parent.offset + 86 + 7 * keyboard.key_step
                }
            }

            Item {
                id: row4
                objectName: "keyboard_row_4"
                x: 8
                y: 152
                width: keyboard.row_width
                height: 42
                readonly property real offset: (width - (80 + 6 + 260 + 6 + 80)) / 2

                KeyboardSpecialKey {
                    objectName: "keyboard_key_symbol"
                    x: parent.offset
                    y: 0
                    width: 80
                    label: KeyboardGlobal.symbol_mode ? "ABC" : "123"
                    label_size: 14
                    label_weight: 600
                    active: KeyboardGlobal.symbol_mode
                    active_color: "#316ccd"
                    onClicked: KeyboardGlobal.symbol_mode = !KeyboardGlobal.symbol_mode
                }
                KeyboardSpecialKey {
                    objectName: "keyboard_key_space"
                    x: parent.offset + 86
                    y: 0
                    width: 260
                    label: TranslationGlobal.spacebar
                    label_size: 13
                    label_color: "#94a3b8"
                    has_hover: true
                    rest_color: "#334155"
                    onClicked: KeyboardGlobal.keyboard_key(" ")
                }
                KeyboardSpecialKey {
                    objectName: "keyboard_key_enter"
                    x: parent.offset + 352
                    y: 0
                    width: 80
                    label: "↵"
                    label_size: 16
                    label_weight: 500
                    onClicked: KeyboardGlobal.keyboard_key("\n")
                }
            }
        }
    }
}
