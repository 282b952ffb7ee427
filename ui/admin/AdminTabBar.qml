import Terminal
import QtQuick

// The admin sidebar, 240 px wide: the title (settings icon and "Einstellungen"), a separator, the
// five tab buttons and, pinned to the bottom, a separator and the Exit button. A tab button selects
// its tab by writing `admin_tab`; Exit asks the program to leave the admin area. The bar keeps no
// state: the active button is the one whose index `admin_tab` holds.
Rectangle {
    id: bar
    objectName: "admin_tab_bar"

    // The title row: the taller of the 28 px icon and the title text, plus 16 below.
    readonly property real title_height: Math.ceil(title.implicitHeight)
    readonly property real title_row_height: Math.max(28, title_height) + 16
    readonly property real first_tab_y: 49 + title_row_height

    readonly property var tabs: [
        { icon: "info", label: TranslationGlobal.tab_system },
        { icon: "wifi", label: TranslationGlobal.tab_network },
        { icon: "shield", label: TranslationGlobal.tab_auth },
        { icon: "fingerprint", label: TranslationGlobal.tab_fingerprints },
        { icon: "settings", label: TranslationGlobal.tab_maintenance }
    ]

    width: 240
    color: "#1e293b"

    Rectangle {
        objectName: "admin_tab_bar_border"
        x: 239
        y: 0
        width: 1
        height: bar.height
        color: "#334155"
    }

    Icon {
        objectName: "admin_tab_bar_title_icon"
        x: 16
        y: 16 + (bar.title_row_height - 16 - 28) / 2
        name: "settings"
        size: 28
        color: "#3b82f6"
    }

    Text {
        id: title
        objectName: "admin_tab_bar_title"
        textFormat: Text.PlainText
        x: 56
        y: 16 + (bar.title_row_height - 16 - height) / 2
        width: Math.ceil(implicitWidth)
        height: bar.title_height
        text: TranslationGlobal.settings
        font.pixelSize: 20
        font.weight: 700
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
    }

    Rectangle {
        objectName: "admin_tab_bar_upper_separator"
        x: 16
        y: 24 + bar.title_row_height
        width: 208
        height: 1
        color: "#334155"
    }

    Repeater {
        model: 5

        AdminTabButton {
            required property int index

            objectName: "admin_tab_button_" + index
            x: 16
            y: bar.first_tab_y + 64 * index
            icon: bar.tabs[index].icon
            label: bar.tabs[index].label
            active: AppState.admin_tab === index

            onClicked: AppState.admin_tab = index
        }
    }

    Rectangle {
        objectName: "admin_tab_bar_lower_separator"
        x: 16
        y: bar.height - 97
        width: 208
        height: 1
        color: "#334155"
    }

    AdminTabButton {
        objectName: "admin_exit_button"
        x: 16
        y: bar.height - 72
        icon: "logout"
        label: TranslationGlobal.exit
        active: false

        onClicked: AppState.exit_admin()
    }
}
