import Terminal
import QtQuick

// The numeric keypad of the PIN entries: twelve round keys of 80 px in four rows of three ("1" to
// "9", then delete, "0", confirm), `key_gap` (16) px apart and centred in the area the owner gives
// it. It keeps no PIN and no limit: every tap becomes exactly one of the three signals, and the owner
// decides what it means. Smaller than its grid (272 x 368 px at the usual gap), the keys keep their
// size and start at the left and top.
Item {
    id: keypad
    objectName: "keypad"

    signal digit_pressed(string digit)
    signal delete_pressed()
    signal confirm_pressed()

    property int key_gap: 16
    readonly property int pitch: 80 + key_gap

    implicitWidth: 240 + 2 * key_gap
    implicitHeight: 320 + 3 * key_gap

    readonly property real grid_x: width >= implicitWidth ? (width - implicitWidth) / 2 : 0
    readonly property real grid_y: height >= implicitHeight ? (height - implicitHeight) / 2 : 0

    // In reading order: rows from the top, keys from the left.
    readonly property var keys: [
        { label: "1", icon: "" }, { label: "2", icon: "" }, { label: "3", icon: "" },
        { label: "4", icon: "" }, { label: "5", icon: "" }, { label: "6", icon: "" },
        { label: "7", icon: "" }, { label: "8", icon: "" }, { label: "9", icon: "" },
        { label: "", icon: "back" }, { label: "0", icon: "" }, { label: "", icon: "check" }
    ]

    Repeater {
        model: 4

        // A row spans the keypad's whole width; its keys sit in the centred grid columns.
        Item {
            id: key_row
            objectName: "keypad_row_" + index

            required property int index

            x: 0
            y: keypad.grid_y + index * keypad.pitch
            width: keypad.width
            height: 80

            Repeater {
                model: 3

                KeypadKey {
                    required property int index
                    readonly property var entry: keypad.keys[key_row.index * 3 + index]

                    objectName: "keypad_key_" + (key_row.index * 3 + index)
                    x: keypad.grid_x + index * keypad.pitch
                    y: 0
                    label_text: entry.label
                    icon_name: entry.icon
                    face_color: entry.icon === "back" ? "#ef4444" : entry.icon === "check" ? "#22c55e" : "#334155"
                    hover_factor: entry.icon === "" ? 0.1 : 0.15
                    pressed_factor: entry.icon === "" ? 0.2 : 0.3

                    onClicked: {
                        if (entry.icon === "back")
                            keypad.delete_pressed()
                        else if (entry.icon === "check")
                            keypad.confirm_pressed()
                        else
                            keypad.digit_pressed(entry.label)
                    }
                }
            }
        }
    }
}
