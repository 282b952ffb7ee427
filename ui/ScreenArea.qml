import Terminal
import QtQuick

// The area below the header. Exactly the screen selected by AppState.current_screen exists: a
// screen is built afresh when it is selected and destroyed when it no longer is (writing the value
// it already has rebuilds nothing). 3 and values above 10 select none and leave the background.
// Slots whose screen is not built yet hold a plain item named after the screen.
//
// The slots are switched in their list order rather than by one binding each: bindings on one
// property are re-evaluated in no order QML promises (in practice the reverse), and a switch must
// build and remove in list order (admin -> idle builds idle before admin goes; idle -> PIN removes
// idle first).
Rectangle {
    id: screen_area
    objectName: "screen_area"
    color: "#0f172a"

    function update_slots() {
        for (let i = 0; i < children.length; ++i) {
            const slot = children[i];
            const selected = slot.screen === AppState.current_screen;
            if (slot.active !== selected)
                slot.active = selected;
        }
    }

    Component.onCompleted: update_slots()

    Connections {
        target: AppState
        function onCurrent_screenChanged() {
            screen_area.update_slots();
        }
    }

    Loader {
        objectName: "IdleScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 0
        active: false
        sourceComponent: Component {
            IdleScreen {}
        }
    }

    Loader {
        objectName: "AuthScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 1
        active: false
        sourceComponent: Component {
            AuthScreen {}
        }
    }

    Loader {
        objectName: "PinScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 4
        active: false
        sourceComponent: Component {
            PinScreen {}
        }
    }

    Loader {
        objectName: "ActionScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 2
        active: false
        sourceComponent: Component {
            ActionScreen {}
        }
    }

    Loader {
        objectName: "SuccessScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 6
        active: false
        sourceComponent: Component {
            SuccessScreen {}
        }
    }

    Loader {
        objectName: "ErrorScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 5
        active: false
        sourceComponent: Component {
            ErrorScreen {}
        }
    }

    Loader {
        objectName: "NoConfigScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 7
        active: false
        sourceComponent: Component {
            NoConfigScreen {}
        }
    }

    Loader {
        objectName: "FingerprintEnrollDialog_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 8
        active: false
        sourceComponent: Component {
            FingerprintEnrollDialog {}
        }
    }

    Loader {
        objectName: "NfcEnrollDialog_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 9
        active: false
        sourceComponent: Component {
            NfcEnrollDialog {}
        }
    }

    Loader {
        objectName: "AdminScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        readonly property int screen: 10
        active: false
        sourceComponent: Component {
            AdminScreen {}
        }
    }
}
