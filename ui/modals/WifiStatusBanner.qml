import Terminal
import QtQuick

// The red banner at the top of the WiFi password page that reports a failed attempt: a white close
// icon and the message, centred together; a message too wide for the banner starts at the left and
// runs on, neither wrapped nor shortened.
Rectangle {
    id: banner

    property string message: ""

    readonly property real message_width: Math.ceil(message_text.implicitWidth)
    readonly property real icon_x: banner.message_width <= 390 ? 12 + (390 - banner.message_width) / 2 : 12

    width: 440
    height: 40
    radius: 8
    border.width: 0
    color: "#ef4444"

    Icon {
        x: banner.icon_x
        y: 0
        name: "close"
        size: 18
        color: "#ffffff"
    }

    Text {
        id: message_text
        objectName: "wifi_status_message"
        x: banner.icon_x + 26
        y: 0
        width: banner.message_width
        height: 40
        text: banner.message
        textFormat: Text.PlainText
        color: "#ffffff"
        font.pixelSize: 13
        font.weight: 500
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
    }
}
