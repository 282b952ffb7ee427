import Terminal
import QtQuick

// A rounded status bar with a white 18 px icon and a white one-line label, centred together (from
// the left padding on when the label is too wide, running past the bar's edge rather than wrapping).
// The icon sits at the bar's top edge; the label line is centred in the bar's height.
Rectangle {
    id: row
    objectName: "icon_label_row"

    property string icon_name: ""
    property string text: ""

    readonly property real label_width: Math.ceil(label.implicitWidth)
    readonly property real content_width: 18 + 8 + label_width

    width: 352
    height: 36
    radius: 8
    border.width: 0

    Icon {
        objectName: "icon_label_row_icon"
        x: 16 + Math.max(0, (row.width - 32 - row.content_width) / 2)
        y: 0
        name: row.icon_name
        size: 18
        color: "#ffffff"
    }

    Text {
        id: label
        objectName: "icon_label_row_label"
        textFormat: Text.PlainText
        x: 16 + Math.max(0, (row.width - 32 - row.content_width) / 2) + 26
        y: 0
        width: row.label_width
        height: 36
        text: row.text
        font.pixelSize: 13
        font.weight: 500
        color: "#ffffff"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
