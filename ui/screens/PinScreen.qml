import Terminal
import QtQuick

// PIN entry: the title, six dots and a cancel button left of the keypad. The typed PIN is
// AppState.pin_input: digits are appended up to six, delete empties it, confirm hands over four or
// more digits, cancel empties it and returns to the idle screen.
Item {
    id: screen
    objectName: "PinScreen"

    Item {
        id: content_row
        objectName: "pin_content_row"
        x: 212
        y: 68
        width: 600
        height: 400

        Item {
            id: entry_column
            objectName: "pin_entry_column"

            readonly property real title_height: Math.ceil(title_text.implicitHeight)
            readonly property real block_y: Math.max(0, (400 - (title_height + 24 + 24 + 24 + 48)) / 2)

            x: 14
            y: 0
            width: 250
            height: 400

            Text {
                id: title_text
                objectName: "pin_title_text"
                x: 0
                y: entry_column.block_y
                width: 250
                height: entry_column.title_height
                textFormat: Text.PlainText
                text: TranslationGlobal.enter_pin
                font.pixelSize: 28
                font.weight: 600
                color: "#f1f5f9"
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            PinDots {
                id: dots
                x: 0
                y: title_text.y + title_text.height + 24
                width: 250
                height: implicitHeight
                pin_length: AppState.pin_input.length
            }

            Item {
                objectName: "pin_cancel_row"
                x: 0
                y: dots.y + dots.height + 24
                width: 250
                height: 48

                TouchButton {
                    objectName: "pin_cancel_button"
                    x: (250 - width) / 2
                    y: 0
                    width: implicitWidth
                    text: TranslationGlobal.cancel

                    // The screen goes with the write of current_screen, once this handler has returned.
                    onClicked: {
                        AppState.pin_input = ""
                        AppState.current_screen = 0
                        AppState.back_to_idle()
                    }
                }
            }
        }

        Keypad {
            x: 314
            y: 0
            width: 272
            height: 400

            onDigit_pressed: (digit) => {
                if (AppState.pin_input.length < 6)
                    AppState.pin_input = AppState.pin_input + digit
            }
            onDelete_pressed: AppState.pin_input = ""
            onConfirm_pressed: {
                if (AppState.pin_input.length >= 4)
                    AppState.pin_submitted(AppState.pin_input)
            }
        }
    }
}
