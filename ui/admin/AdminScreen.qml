import Terminal
import QtQuick

// The admin area: the sidebar on the left (240 px) and the content area, which holds the one tab
// that `admin_tab` selects (none for a value outside 0 to 4). The confirmation dialog and the admin
// PIN dialog lie over both while their flags are set, the PIN dialog on top. Tabs and dialogs exist
// only while selected; the screen itself keeps nothing and writes nothing.
Item {
    id: screen
    objectName: "AdminScreen"

    AdminTabBar {
        objectName: "admin_tab_bar"
        x: 0
        y: 0
        width: 240
        height: screen.height
    }

    Rectangle {
        id: content_area
        objectName: "admin_content_area"
        x: 240
        y: 0
        width: Math.max(0, screen.width - 240)
        height: screen.height
        color: "#0f172a"

        Loader {
            objectName: "AdminSystemTab_slot"
            x: 0
            y: 0
            width: content_area.width
            height: content_area.height
            active: AppState.admin_tab === 0
            sourceComponent: Component {
                AdminSystemTab {}
            }
        }

        Loader {
            objectName: "AdminNetworkTab_slot"
            x: 0
            y: 0
            width: content_area.width
            height: content_area.height
            active: AppState.admin_tab === 1
            sourceComponent: Component {
                AdminNetworkTab {}
            }
        }

        Loader {
            objectName: "AdminAuthTab_slot"
            x: 0
            y: 0
            width: content_area.width
            height: content_area.height
            active: AppState.admin_tab === 2
            sourceComponent: Component {
                AdminAuthTab {}
            }
        }

        Loader {
            objectName: "AdminFingerprintsTab_slot"
            x: 0
            y: 0
            width: content_area.width
            height: content_area.height
            active: AppState.admin_tab === 3
            sourceComponent: Component {
                AdminFingerprintsTab {}
            }
        }

        Loader {
            objectName: "AdminMaintenanceTab_slot"
            x: 0
            y: 0
            width: content_area.width
            height: content_area.height
            active: AppState.admin_tab === 4
            sourceComponent: Component {
                AdminMaintenanceTab {}
            }
        }
    }

    Loader {
        objectName: "ConfirmDialog_slot"
        x: 0
        y: 0
        width: screen.width
        height: screen.height
        active: AppState.confirm_visible
        sourceComponent: Component {
            ConfirmDialog {}
        }
    }

    Loader {
        objectName: "AdminPinChangeDialog_slot"
        x: 0
        y: 0
        width: screen.width
        height: screen.height
        active: AppState.admin_pin_dialog_visible
        sourceComponent: Component {
            AdminPinChangeDialog {}
        }
    }
}
