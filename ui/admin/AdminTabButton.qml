import Terminal
import QtQuick

// One 208 x 56 button of the admin sidebar: an icon and a one-line label on a rounded field. The
// active button is marked by its colours; an inactive one lightens its background under the
// pointer. A label wider than its 140 px column runs on past the button's edge, uncut.
Rectangle {
    id: button
    objectName: "admin_tab_button"

    property string icon: ""
    property string label: ""
    property bool active: false

    readonly property alias hovered: touch_area.hovered
    // The background change, for whoever needs to know how long it takes.
    readonly property alias fade: fade

    signal clicked()

    width: 208
    height: 56
    radius: 12
    border.width: 0
    color: active ? "#1e3a5f" : touch_area.hovered ? "#334155" : "#00000000"

    Behavior on color {
        ColorAnimation {
            id: fade
            duration: 100
            easing.type: Easing.Linear
        }
    }

    TouchArea {
        id: touch_area
        objectName: "admin_tab_button_area"
        x: 0
        y: 0
        width: 208
        height: 56

        onClicked: button.clicked()
    }

    Icon {
        objectName: "admin_tab_button_icon"
        x: 16
        y: 16
        name: button.icon
        size: 24
        color: button.active ? "#3b82f6" : "#94a3b8"
    }

    Text {
        objectName: "admin_tab_button_label"
        textFormat: Text.PlainText
        x: 52
        y: (56 - height) / 2
        width: Math.max(140, Math.ceil(implicitWidth))
        height: Math.ceil(implicitHeight)
        text: button.label
        font.pixelSize: 16
        font.weight: button.active ? 600 : 400
        color: button.active ? "#f1f5f9" : "#94a3b8"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
    }
}
