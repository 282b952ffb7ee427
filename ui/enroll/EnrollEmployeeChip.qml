import Terminal
import QtQuick

// Whose enrolment this is: the "user" icon and the employee's name in a 60 px high rounded chip as
// wide as its content (16 + 24 + 12 + name + 16), never wrapped or cut.
Rectangle {
    id: chip

    width: 68 + name_text.width
    height: 60
    radius: 12
    color: "#1e293b"
    border.width: 1
    border.color: "#334155"

    Icon {
        objectName: "enroll_user_icon"
        x: 16
        y: 18
        name: "user"
        size: 24
        color: "#3b82f6"
    }

    Text {
        id: name_text
        objectName: "enroll_user_name"
        x: 52
        y: 16 + (28 - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: AppState.user_name
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: "#f1f5f9"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
