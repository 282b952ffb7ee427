import Terminal
import QtQuick

// A key with a plain caption instead of a face: shift, "123"/"ABC", the space bar and enter. The
// caption is exactly its text's size, centred in the key even when it is wider than the key.
KeyboardKeyBase {
    id: key

    property string label: ""
    property color label_color: "#f1f5f9"
    property int label_size: 16
    property int label_weight: Font.Normal

    Text {
        objectName: "keyboard_special_label"
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        x: (key.width - width) / 2
        y: (42 - height) / 2
        text: key.label
        textFormat: Text.PlainText
        color: key.label_color
        font.pixelSize: key.label_size
        font.weight: key.label_weight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
