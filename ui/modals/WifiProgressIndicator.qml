import Terminal
import QtQuick

// What the WiFi modal shows while it waits for a scan or a connection: a blue WiFi icon over one
// centred grey line, never wrapped or shortened.
Item {
    id: indicator

    property string label_text: ""

    readonly property real line_height: Math.ceil(label.implicitHeight)

    implicitWidth: Math.max(48, Math.ceil(label.implicitWidth))
    implicitHeight: 48 + indicator.line_height + 60

    Icon {
        x: (indicator.width - 48) / 2
        y: 20
        name: "wifi"
        size: 48
        color: "#3b82f6"
    }

    Text {
        id: label
        objectName: "wifi_indicator_label"
        x: 0
        y: 88
        width: indicator.width
        height: indicator.line_height
        text: indicator.label_text
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: "#94a3b8"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
    }
}
