import Terminal
import QtQuick

// The WiFi set-up modal: a full-window layer, transparent and without content while not shown;
// while shown it dims everything beneath it and holds a 480 wide panel with a title and the page of
// the current step (scanning, network list, password, connecting), and on the password step the
// on-screen keyboard 12 below the panel, the two centred as one block. The content is made afresh at
// each opening; the inputs, the form texts and the page belong to this host and so outlive it.
Rectangle {
    id: modal
    objectName: "wifi_modal"

    property bool shown: false
    property string message_text: ""
    property var networks: []
    // 0 scanning, 1 network list, 2 password entry, 3 connecting.
    property int page: 0
    property string ssid_text: ""
    property string password_text: ""
    property bool selected_secured: false

    signal close_requested()
    signal connect_requested()
    signal scan_requested()

    color: shown ? "#c0000000" : "#00000000"

    Loader {
        objectName: "wifi_modal_content_slot"
        x: 0
        y: 0
        width: modal.width
        height: modal.height
        active: modal.shown
        sourceComponent: Component {
            Item {
                id: body
                objectName: "WifiModalContent"

                readonly property bool has_back: modal.page === 2
                readonly property bool has_close: modal.page === 1 || modal.page === 2
                readonly property real title_height: Math.ceil(title.implicitHeight)
                readonly property real header_height: body.has_close ? 32 : body.title_height
                readonly property real page_height: page_slot.item !== null ? page_slot.item.implicitHeight : 0
                readonly property real panel_height: 20 + body.header_height + 16 + body.page_height + 20
                readonly property real block_height: body.panel_height + (keyboard_slot.active ? 12 + 240 : 0)

                x: 0
                y: 0
                width: modal.width
                height: modal.height

                // Outside the panel a tap closes the modal, but only on the network list.
                TouchArea {
                    objectName: "wifi_backdrop_area"
                    x: 0
                    y: 0
                    width: body.width
                    height: body.height
                    onClicked: {
                        if (modal.page === 1) {
                            modal.close_requested()
                        }
                    }
                }

                Rectangle {
                    id: panel
                    objectName: "wifi_panel"
                    x: (body.width - 480) / 2
                    y: Math.max(0, (body.height - body.block_height) / 2)
                    width: 480
                    height: body.panel_height
                    radius: 20
                    color: "#1e293b"
                    border.width: 1
                    border.color: "#334155"

                    // Keeps taps on the panel from reaching the backdrop.
                    TapShield {
                        objectName: "wifi_panel_area"
                        x: 0
                        y: 0
                        width: 480
                        height: panel.height
                    }

                    Item {
                        id: header
                        x: 20
                        y: 20
                        width: 440
                        height: body.header_height

                        Loader {
                            x: 0
                            y: 0
                            width: 32
                            height: 32
                            active: body.has_back
                            sourceComponent: Component {
                                WifiModalHeaderButton {
                                    objectName: "wifi_back_button"
                                    icon_name: "back"
                                    onClicked: {
                                        modal.password_text = ""
                                        AppState.wifi_message = ""
                                        modal.page = 1
                                    }
                                }
                            }
                        }

                        Text {
                            id: title
                            objectName: "wifi_modal_title"
                            x: body.has_back ? 42 : 0
                            y: (body.header_height - height) / 2
                            width: Math.ceil(implicitWidth)
                            height: body.title_height
                            text: modal.page === 2 ? modal.ssid_text : TranslationGlobal.connect_wifi
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.weight: 600
                            color: "#f1f5f9"
                            wrapMode: Text.NoWrap
                        }

                        Loader {
                            x: 408
                            y: 0
                            width: 32
                            height: 32
                            active: body.has_close
                            sourceComponent: Component {
                                WifiModalHeaderButton {
                                    objectName: "wifi_close_button"
                                    icon_name: "close"
                                    onClicked: modal.close_requested()
                                }
                            }
                        }
                    }

                    Loader {
                        id: page_slot
                        x: 20
                        y: 20 + body.header_height + 16
                        width: 440
                        height: body.page_height
                        sourceComponent: modal.page === 0 ? scanning_page
                                       : modal.page === 1 ? list_page
                                       : modal.page === 2 ? password_page
                                       : modal.page === 3 ? connecting_page
                                       : null
                    }
                }

                Loader {
                    id: keyboard_slot
                    x: 0
                    y: panel.y + panel.height + 12
                    width: body.width
                    height: 240
                    active: modal.page === 2
                    sourceComponent: Component {
                        OnScreenKeyboard {}
                    }
                }

                Component {
                    id: scanning_page
                    WifiProgressIndicator {
                        objectName: "wifi_scanning_indicator"
                        label_text: TranslationGlobal.scanning_networks
                    }
                }

                Component {
                    id: list_page
                    WifiNetworkListPage {
                        objectName: "wifi_network_list_page"
                        wifi_modal: modal
                    }
                }

                Component {
                    id: password_page
                    WifiPasswordPage {
                        objectName: "wifi_password_page"
                        wifi_modal: modal
                    }
                }

                Component {
                    id: connecting_page
                    WifiProgressIndicator {
                        objectName: "wifi_connecting_indicator"
                        label_text: TranslationGlobal.connecting + " " + modal.ssid_text + "..."
                    }
                }
            }
        }
    }
}
