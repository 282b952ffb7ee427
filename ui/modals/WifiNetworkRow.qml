import Terminal
import QtQuick

// One scanned network in the WiFi list: signal icon, name (elided when long), signal in percent and,
// for a secured network, a lock icon; the percentage and the lock stay at the right end. The chosen
// network's row is blue. Names are shown literally.
Rectangle {
    id: row

    property string ssid: ""
    // `signal` is a QML keyword, so the strength is held under this name.
    property int signal_percent: 0
    property bool secured: false
    property bool selected: false

    signal clicked()

    readonly property real signal_text_width: Math.ceil(signal_text.implicitWidth)
    readonly property real lock_width: row.secured ? 30 : 0

    height: 56
    radius: 10
    border.width: 0
    color: row.selected ? "#3b82f6" : touch.containsMouse ? "#334155" : "#00000000"

    TouchArea {
        id: touch
        x: 0
        y: 0
        width: row.width
        height: 56
        onClicked: row.clicked()
    }

    Icon {
        objectName: "wifi_row_signal_icon"
        x: 16
        y: 17
        size: 22
        name: row.signal_percent > 39 ? "wifi" : "wifi-off"
        color: row.selected ? "#ffffff" : "#f1f5f9"
    }

    Text {
        id: name_text
        objectName: "wifi_row_name"
        x: 50
        width: Math.max(0, row.width - 32 - 22 - row.signal_text_width - 24 - row.lock_width)
        height: Math.ceil(implicitHeight)
        y: (56 - height) / 2
        text: row.ssid
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: 500
        color: row.selected ? "#ffffff" : "#f1f5f9"
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }

    Text {
        id: signal_text
        objectName: "wifi_row_signal"
        x: name_text.x + name_text.width + 12
        width: row.signal_text_width
        height: Math.ceil(implicitHeight)
        y: (56 - height) / 2
        text: row.signal_percent + "%"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: row.selected ? "#ccffffff" : "#64748b"
        wrapMode: Text.NoWrap
    }

    Loader {
        x: signal_text.x + signal_text.width + 12
        y: 19
        width: 18
        height: 18
        active: row.secured
        sourceComponent: Component {
            Icon {
                objectName: "wifi_row_lock"
                name: "shield"
                size: 18
                color: row.selected ? "#ccffffff" : "#64748b"
            }
        }
    }
}
