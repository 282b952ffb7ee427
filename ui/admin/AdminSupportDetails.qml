import Terminal
import QtQuick

// Host and port of the connected tunnel, two captioned columns side by side.
Rectangle {
    id: block
    objectName: "AdminSupportDetails"

    radius: 8
    color: "#334155"
    border.width: 0

    Item {
        id: host_column
        x: 12
        y: 12
        width: Math.max(Math.ceil(host_caption.implicitWidth), Math.ceil(host_value.implicitWidth))
        height: 40

        Text {
            id: host_caption
            objectName: "support_host_caption"
            x: 0
            y: (40 - height - host_value.height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.support_vps
            font.pixelSize: 12
            color: "#64748b"
        }

        Text {
            id: host_value
            objectName: "support_host_value"
            x: 0
            y: host_caption.y + host_caption.height
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: AppState.support_vps_host
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "#f1f5f9"
        }
    }

    Item {
        x: host_column.x + host_column.width + 24
        y: 12
        width: Math.max(Math.ceil(port_caption.implicitWidth), Math.ceil(port_value.implicitWidth))
        height: 40

        Text {
            id: port_caption
            objectName: "support_port_caption"
            x: 0
            y: (40 - height - port_value.height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.support_port
            font.pixelSize: 12
            color: "#64748b"
        }

        Text {
            id: port_value
            objectName: "support_port_value"
            x: 0
            y: port_caption.y + port_caption.height
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: String(AppState.support_tunnel_port)
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "#22c55e"
        }
    }
}
