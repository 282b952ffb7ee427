import Terminal
import QtQuick

// Reports a failure: a red disc with a white cross, the heading, the program's message wrapped at
// words within 500 px, and the back button, centred as one block in a fixed 500 x 380 column. A block
// taller than the column starts at its top and runs past its bottom; nothing scrolls or clips.
Item {
    id: screen
    objectName: "ErrorScreen"

    Item {
        id: column
        objectName: "error_column"

        readonly property real block_height: 120 + heading.height + message.height + 56
        readonly property real block_y: Math.max(0, (308 - block_height) / 2)

        x: 262
        y: 78
        width: 500
        height: 380

        Rectangle {
            objectName: "error_disc"
            x: 190
            y: column.block_y
            width: 120
            height: 120
            radius: 60
            border.width: 0
            color: "#ef4444"

            Icon {
                objectName: "error_icon"
                x: 28
                y: 28
                name: "close"
                size: 64
                color: "#ffffff"
            }
        }

        Text {
            id: heading
            objectName: "error_heading"
            x: 0
            y: column.block_y + 144
            width: 500
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.error
            font.pixelSize: 32
            font.weight: Font.DemiBold
            color: "#ef4444"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: message
            objectName: "error_text"
            x: 0
            y: heading.y + heading.height + 24
            width: 500
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.error_message
            font.pixelSize: 18
            color: "#94a3b8"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        IconButton {
            objectName: "error_back_button"
            x: 150
            y: message.y + message.height + 24
            width: 200
            icon: "back"
            text: TranslationGlobal.back
            onClicked: {
                AppState.current_screen = 0
                AppState.error_message = ""
            }
        }
    }
}
