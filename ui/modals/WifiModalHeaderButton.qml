import Terminal
import QtQuick

// A round 32 x 32 header button of the WiFi modal with a grey 18 px icon: back or close. Its circle
// shows only while the pointer is over it; a tap anywhere in the square counts.
Rectangle {
    id: button

    property string icon_name: ""

    signal clicked()

    width: 32
    height: 32
    radius: 16
    border.width: 0
    color: touch.containsMouse ? "#334155" : "#00000000"

    TouchArea {
        id: touch
        x: 0
        y: 0
        width: 32
        height: 32
        onClicked: button.clicked()
    }

    Icon {
        x: 7
        y: 7
        name: button.icon_name
        size: 18
        color: "#94a3b8"
    }
}
