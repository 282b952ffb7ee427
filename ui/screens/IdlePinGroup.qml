import Terminal
import QtQuick

// The idle screen's PIN tile, centred in its 56 px row: a touch opens the PIN entry and records that
// a PIN identification is under way. It clears nothing and tells the program nothing.
Item {
    id: group
    objectName: "IdlePinGroup"

    implicitWidth: 240
    implicitHeight: 56

    IconButton {
        objectName: "idle_pin_tile"
        x: (group.width - 240) / 2
        y: 0
        width: 240
        icon: "keypad"
        text: TranslationGlobal.enter_pin

        // The idle screen goes with the first write, once this handler has returned.
        onClicked: {
            AppState.current_screen = 4
            AppState.auth_method = 3
        }
    }
}
