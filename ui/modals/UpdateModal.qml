import Terminal
import QtQuick

// Host of the system-update modal: a full-window layer, transparent and without content while not
// shown; while shown it dims everything beneath it and holds the modal's content, made afresh each
// time it opens.
Rectangle {
    id: modal
    objectName: "update_modal"

    property bool shown: false
    property bool in_progress: false
    property string log_text: ""
    property bool needs_reboot: false

    signal close_requested()
    signal reboot_requested()

    color: shown ? "#c0000000" : "#00000000"

    Loader {
        objectName: "update_modal_content_slot"
        x: 0
        y: 0
        width: modal.width
        height: modal.height
        active: modal.shown
        sourceComponent: Component {
            Item {
                objectName: "UpdateModalContent"
            }
        }
    }
}
