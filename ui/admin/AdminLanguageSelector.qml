import Terminal
import QtQuick

// The two language buttons of the system tab, "Deutsch" and "English" (the same words in every
// language). The button whose code equals `current_language` is highlighted; a tap only reports the
// code, and the owner decides what happens.
Rectangle {
    id: selector

    property string current_language: "de"

    signal language_selected(string code)

    height: 48
    color: "transparent"
    border.width: 0

    component LanguageButton: Rectangle {
        id: button

        property string code: ""
        property string label: ""
        property string current: ""
        readonly property bool selected: current === code
        readonly property bool hovered: area.containsMouse
        property bool animate_: false

        signal tapped(string code)

        y: 0
        width: 100
        height: 40
        radius: 8
        border.color: "#334155"
        border.width: selected ? 0 : 1
        color: selected ? "#3b82f6" : (hovered ? "#334155" : "#1e293b")

        Component.onCompleted: animate_ = true

        Behavior on color {
            enabled: button.animate_
            ColorAnimation { duration: 100; easing.type: Easing.Linear }
        }

        TouchArea {
            id: area
            x: 0
            y: 0
            width: 100
            height: 40
            enabled: true
            onClicked: button.tapped(button.code)
        }

        Text {
            x: (100 - width) / 2
            y: (40 - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: button.label
            font.pixelSize: 14
            font.weight: button.selected ? Font.DemiBold : Font.Normal
            color: button.selected ? "#ffffff" : "#f1f5f9"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        objectName: "language_button_row"
        x: 0
        y: 0
        width: 208
        height: 48

        LanguageButton {
            objectName: "language_de"
            x: 0
            code: "de"
            current: selector.current_language
            onTapped: (code) => selector.language_selected(code)
            label: "Deutsch"
        }

        LanguageButton {
            objectName: "language_en"
            x: 108
            code: "en"
            current: selector.current_language
            onTapped: (code) => selector.language_selected(code)
            label: "English"
        }
    }
}
