import Terminal
import QtQuick

// The idle screen's time in large type with the date 8 px below it, both centred across the width
// the screen gives. The screen gives it exactly the height of the pair.
Rectangle {
    id: clock
    objectName: "ClockDisplay"

    readonly property real time_height: Math.ceil(time_text.implicitHeight)
    readonly property real date_height: Math.ceil(date_text.implicitHeight)

    implicitHeight: time_height + 8 + date_height
    color: "#00000000"

    Text {
        id: time_text
        objectName: "clock_time_text"
        x: 0
        y: 0
        width: clock.width
        height: clock.time_height
        textFormat: Text.PlainText
        text: AppState.clock_time
        font.pixelSize: 96
        font.weight: 700
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: date_text
        objectName: "clock_date_text"
        x: 0
        y: clock.time_height + 8
        width: clock.width
        height: clock.date_height
        textFormat: Text.PlainText
        text: AppState.clock_date
        font.pixelSize: 28
        color: "#94a3b8"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
