import Terminal
import QtQuick

// Shown when the terminal started without a configuration file: a yellow disc with the settings
// icon, the title, the instruction, the two places the file is looked for (in a panel, "or" between
// them) and where to generate the file. The rows, 28 px apart, are centred as one block inside the
// 48 px padding. Purely informative: nothing reacts to touch.
Item {
    id: screen
    objectName: "NoConfigScreen"

    readonly property real block_height: 120 + title.height + instruction.height + 120 + hint.height + 4 * 28
    readonly property real block_y: 48 + Math.max(0, (height - 96 - block_height) / 2)

    Rectangle {
        objectName: "no_config_disc"
        x: 452
        y: screen.block_y
        width: 120
        height: 120
        radius: 60
        border.width: 0
        color: "#eab308"

        Icon {
            objectName: "no_config_icon"
            x: 32
            y: 32
            name: "settings"
            size: 56
            color: "#ffffff"
        }
    }

    Text {
        id: title
        objectName: "no_config_title"
        x: 48
        y: screen.block_y + 120 + 28
        width: 928
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: TranslationGlobal.config_missing
        font.pixelSize: 32
        font.weight: Font.DemiBold
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: instruction
        objectName: "no_config_instruction"
        x: 48
        y: title.y + title.height + 28
        width: 928
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: TranslationGlobal.please_create_config
        font.pixelSize: 18
        color: "#94a3b8"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The three lines are centred as one block in the 80 px between the panel's paddings.
    Rectangle {
        id: path_panel
        objectName: "no_config_paths"

        readonly property real lines_y: 20 + (80 - (first_path.height + 10 + separator.height + 10 + second_path.height)) / 2

        x: 212
        y: instruction.y + instruction.height + 28
        width: 600
        height: 120
        radius: 16
        color: "#1e293b"
        border.width: 1
        border.color: "#334155"

        Text {
            id: first_path
            objectName: "no_config_system_path"
            x: 20
            y: path_panel.lines_y
            width: 560
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.system_config_path
            font.pixelSize: 14
            color: "#3b82f6"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: separator
            objectName: "no_config_or"
            x: 20
            y: first_path.y + first_path.height + 10
            width: 560
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.or
            font.pixelSize: 14
            color: "#64748b"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: second_path
            objectName: "no_config_local_path"
            x: 20
            y: separator.y + separator.height + 10
            width: 560
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.local_config_path
            font.pixelSize: 14
            color: "#3b82f6"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Text {
        id: hint
        objectName: "no_config_hint"
        x: 48
        y: path_panel.y + 120 + 28
        width: 928
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: TranslationGlobal.generate_config_hint
        font.pixelSize: 14
        color: "#64748b"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
