import Terminal
import QtQuick

// Host of the admin PIN login modal: a full-window layer, transparent and without content while not
// shown; while shown it dims everything beneath it and holds the modal's content, made afresh each
// time it opens. The typed PIN and the error text belong to this host.
Rectangle {
    id: modal
    objectName: "pin_login_modal"

    property bool shown: false
    property string message_text: ""
    property string pin_text: ""

    signal close_requested()
    signal login_requested(string pin)

    color: shown ? "#cc000000" : "#00000000"

    Loader {
        objectName: "pin_login_modal_content_slot"
        x: 0
        y: 0
        width: modal.width
        height: modal.height
        active: modal.shown
        sourceComponent: Component {
            Item {
                objectName: "PinLoginModalContent"
            }
        }
    }
}
