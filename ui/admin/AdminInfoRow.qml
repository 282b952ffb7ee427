import Terminal
import QtQuick

// One line of read-only information in an admin card: the caption at the left edge, the value
// ending at the right edge. Neither text is wrapped or cut: when the row is narrower than both, the
// value follows the caption directly and runs past the right edge.
Rectangle {
    id: row

    property string label: ""
    property string value: ""

    height: 40
    color: "transparent"
    border.width: 0

    Text {
        id: caption
        objectName: "info_row_label"
        x: 0
        y: 0
        width: Math.ceil(implicitWidth)
        height: 40
        textFormat: Text.PlainText
        text: row.label
        font.pixelSize: 14
        color: "#94a3b8"
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: value_text
        objectName: "info_row_value"
        x: Math.max(caption.width, row.width - width)
        y: 0
        width: Math.ceil(implicitWidth)
        height: 40
        textFormat: Text.PlainText
        text: row.value
        font.pixelSize: 14
        font.weight: Font.Medium
        color: "#f1f5f9"
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
