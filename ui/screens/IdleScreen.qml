import Terminal
import QtQuick

// The resting screen: the logo, the clock, and the identification methods on offer (the sensor
// hints and the PIN tile, each only while its method is available). The three rows are 32 px apart
// and centred as one block between 40 px margins; a block too tall starts at the top margin.
Item {
    id: screen
    objectName: "IdleScreen"

    readonly property real method_group_height: method_group_slot.item ? method_group_slot.item.implicitHeight : 0
    readonly property real pin_group_height: pin_group_slot.item ? pin_group_slot.item.implicitHeight : 0
    readonly property real method_row_height: method_group_height + pin_group_height
                                              + (method_group_slot.item && pin_group_slot.item ? 24 : 0)
    readonly property real block_height: 60 + clock.implicitHeight + method_row_height
    readonly property real block_y: 40 + Math.max(0, (height - 80 - 64 - block_height) / 2)

    Item {
        id: logo_row
        objectName: "idle_logo_row"
        x: 40
        y: screen.block_y
        width: 944
        height: 60

        Icon {
            objectName: "idle_logo"
            x: (logo_row.width - 60) / 2
            y: 0
            name: "velko"
            size: 60
            color: "#3b82f6"
        }
    }

    ClockDisplay {
        id: clock
        x: 40
        y: logo_row.y + 60 + 32
        width: 944
        height: implicitHeight
    }

    Item {
        id: method_row
        objectName: "idle_method_row"
        x: 40
        y: clock.y + clock.height + 32
        width: 944
        height: screen.method_row_height

        Loader {
            id: method_group_slot
            x: 0
            y: 0
            width: 944
            height: screen.method_group_height
            active: AppState.nfc_available || AppState.fingerprint_available
            sourceComponent: Component {
                IdleMethodGroup {}
            }
        }

        Loader {
            id: pin_group_slot
            x: 0
            y: method_group_slot.item ? screen.method_group_height + 24 : 0
            width: 944
            height: screen.pin_group_height
            active: AppState.pin_available
            sourceComponent: Component {
                IdlePinGroup {}
            }
        }
    }
}
