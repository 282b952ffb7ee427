import Terminal
import QtQuick

// The identified employee's card: an avatar disc on the left; name, work-time text and a state row
// (dot and a fixed German state text) on the right, the texts as one block centred in the height.
// The state follows `work_state` by exact comparison: anything but "running" and "paused" shows as
// not clocked in.
Rectangle {
    id: badge
    objectName: "work_status_badge"

    readonly property bool running: AppState.work_state === "running"
    readonly property bool paused: !running && AppState.work_state === "paused"
    readonly property color state_color: running ? "#22c55e" : paused ? "#eab308" : "#64748b"
    readonly property string state_text: running ? "Arbeitet" : paused ? "Pause" : "Nicht eingestempelt"

    readonly property real column_width: width - 148
    readonly property real state_row_height: Math.max(10, state_label.height)
    readonly property real texts_height: name_text.height + 6 + time_text.height + 6 + state_row_height
    readonly property real content_height: height - 48

    implicitWidth: 80 + 20 + Math.max(Math.ceil(name_text.implicitWidth), Math.ceil(time_text.implicitWidth),
                                      20 + Math.ceil(state_label.implicitWidth)) + 48
    implicitHeight: Math.max(80, texts_height) + 48
    color: "#1e293b"
    border.width: 1
    border.color: "#334155"
    radius: 20

    Rectangle {
        objectName: "work_status_avatar"
        x: 24
        y: 24 + (badge.content_height - 80) / 2
        width: 80
        height: 80
        radius: 40
        border.width: 0
        color: "#1e3a5f"

        Icon {
            objectName: "work_status_avatar_icon"
            x: 20
            y: 20
            name: "user"
            size: 40
            color: "#3b82f6"
        }
    }

    Item {
        objectName: "work_status_texts"
        x: 124
        y: 24 + (badge.content_height - badge.texts_height) / 2
        width: badge.column_width
        height: badge.texts_height

        Text {
            id: name_text
            objectName: "work_status_name"
            x: 0
            y: 0
            width: badge.column_width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.user_name
            font.pixelSize: 26
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: time_text
            objectName: "work_status_time"
            x: 0
            y: name_text.height + 6
            width: badge.column_width
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.work_time
            font.pixelSize: 16
            color: "#94a3b8"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            objectName: "work_status_dot"
            x: 0
            y: time_text.y + time_text.height + 6 + (badge.state_row_height - 10) / 2
            width: 10
            height: 10
            radius: 5
            border.width: 0
            color: badge.state_color
        }

        Text {
            id: state_label
            objectName: "work_status_state"
            x: 20
            y: time_text.y + time_text.height + 6 + (badge.state_row_height - height) / 2
            width: badge.column_width - 20
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: badge.state_text
            font.pixelSize: 14
            color: "#94a3b8"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
