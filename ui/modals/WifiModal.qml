import Terminal
import QtQuick

// Host of the WiFi set-up modal: a full-window layer, transparent and without content while not
// shown; while shown it dims everything beneath it and holds the modal's content, made afresh each
// time. The inputs, the form texts and the page belong to this host and so outlive the content.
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
                objectName: "WifiModalContent"
            }
        }
    }
}
