import Terminal
import QtQuick

// Confirms a time action: a green disc with a white check mark, the program's confirmation text and
// the employee's name, centred as one block in a fixed 400 x 300 column. Takes no touch; the program
// leaves it after 3 seconds.
Item {
    id: screen
    objectName: "SuccessScreen"

    Item {
        id: column
        objectName: "success_column"

        readonly property real block_y: (300 - (120 + 24 + message.height + 24 + name.height)) / 2

        x: 312
        y: 118
        width: 400
        height: 300

        Rectangle {
            objectName: "success_disc"
            x: 140
            y: column.block_y
            width: 120
            height: 120
            radius: 60
            border.width: 0
            color: "#22c55e"

            Icon {
                objectName: "success_icon"
                x: 28
                y: 28
                name: "check"
                size: 64
                color: "#ffffff"
            }
        }

        Text {
            id: message
            objectName: "success_text"
            x: 0
            y: column.block_y + 144
            width: 400
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.success_message
            font.pixelSize: 32
            font.weight: Font.DemiBold
            color: "#22c55e"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: name
            objectName: "success_name"
            x: 0
            y: message.y + message.height + 24
            width: 400
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.user_name
            font.pixelSize: 22
            color: "#94a3b8"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
