import Terminal
import QtQuick

// The list page of the WiFi modal: the scanned networks, strongest first, in a dark scrolling panel
// (a tap chooses one), and below it Rescan and Connect. Connect acts only once a network is chosen.
// The choice lives in the modal, by name, so it survives a rescan.
Item {
    id: page

    property Item wifi_modal: null

    readonly property var networks: page.wifi_modal !== null ? page.wifi_modal.networks : null
    readonly property string selected_ssid: page.wifi_modal !== null ? page.wifi_modal.ssid_text : ""

    implicitWidth: 300
    implicitHeight: 336

    Rectangle {
        id: list_panel
        objectName: "wifi_list_panel"
        x: 0
        y: 0
        width: page.width
        height: 280
        radius: 12
        border.width: 0
        color: "#0f172a"
        clip: true

        Flickable {
            id: scroller
            objectName: "wifi_list_scroller"
            x: 0
            y: 0
            width: list_panel.width
            height: 280
            contentWidth: list_panel.width
            contentHeight: rows.count * 60
            interactive: true
            boundsBehavior: Flickable.StopAtBounds

            Repeater {
                id: rows
                model: page.networks
                delegate: WifiNetworkRow {
                    objectName: "wifi_network_row"
                    x: 4
                    y: 4 + index * 60
                    width: scroller.contentWidth - 8
                    ssid: model.ssid
                    signal_percent: model.signal
                    secured: model.secured
                    selected: model.ssid === page.selected_ssid
                    onClicked: {
                        if (page.wifi_modal === null) {
                            return
                        }
                        page.wifi_modal.ssid_text = model.ssid
                        page.wifi_modal.selected_secured = model.secured
                    }
                }
            }
        }
    }

    WifiActionButton {
        objectName: "wifi_rescan_button"
        x: 0
        y: 292
        width: 120
        height: 44
        text: TranslationGlobal.rescan
        icon_name: "wifi"
        base_color: "#334155"
        onClicked: {
            if (page.wifi_modal !== null) {
                page.wifi_modal.scan_requested()
            }
        }
    }

    WifiActionButton {
        objectName: "wifi_list_connect_button"
        x: page.width - 170
        y: 292
        width: 170
        height: 44
        text: TranslationGlobal.connect
        icon_name: "wifi"
        base_color: page.selected_ssid !== "" ? "#22c55e" : "#64748b"
        onClicked: {
            if (page.wifi_modal !== null && page.selected_ssid !== "") {
                page.wifi_modal.connect_requested()
            }
        }
    }
}
