import Terminal
import QtQuick

// A character key: a letter key or backspace. It shows one face, the "back" icon when `icon` names
// one, otherwise its label, which is the text a tap would type now (`shift_text` while shift is
// active, `text` otherwise). The face is exactly its text's (or icon's) size and is centred in the
// key; a label wider than the key starts at the key's left edge instead.
KeyboardKeyBase {
    id: key

    property string text: ""
    property string shift_text: ""
    property string icon: ""

    readonly property real icon_face_width: icon_face.item !== null ? icon_face.item.size : 0
    readonly property real label_face_width: label_face.item !== null ? Math.ceil(label_face.item.implicitWidth) : 0
    readonly property real label_face_height: label_face.item !== null ? Math.ceil(label_face.item.implicitHeight) : 0
    readonly property real faces_width: key.icon_face_width + key.label_face_width
    readonly property real faces_x: key.faces_width < key.width ? (key.width - key.faces_width) / 2 : 0

    Item {
        id: face_row
        objectName: "keyboard_face_row"
        x: 0
        height: Math.max(key.icon_face_width, key.label_face_height)
        y: face_row.height < 42 ? (42 - face_row.height) / 2 : 0
        width: key.width

        Loader {
            id: icon_face
            x: key.faces_x
            y: 0
            width: key.icon_face_width
            height: key.icon_face_width
            active: key.icon !== ""
            sourceComponent: Component {
                Icon {
                    objectName: "keyboard_icon_face"
                    color: "#f1f5f9"
                    size: 20
                    name: key.icon
                }
            }
        }

        Loader {
            id: label_face
            x: key.faces_x + key.icon_face_width
            y: 0
            width: key.label_face_width
            height: face_row.height
            active: key.icon === ""
            sourceComponent: Component {
                Text {
                    objectName: "keyboard_label_face"
                    text: KeyboardGlobal.shift_active ? key.shift_text : key.text
                    textFormat: Text.PlainText
                    color: "#f1f5f9"
                    font.pixelSize: 18
                    font.weight: 500
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
