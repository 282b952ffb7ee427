import Terminal
import QtQuick

// The area below the header. Exactly the screen selected by AppState.current_screen exists: a
// screen is built afresh when it is selected and destroyed when it no longer is (writing the value
// it already has rebuilds nothing). 3 and values above 10 select none and leave the background.
// Slots whose screen is not built yet hold a plain item named after the screen.
Rectangle {
    id: screen_area
    objectName: "screen_area"
    color: "#0f172a"

    Loader {
        objectName: "IdleScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 0
        sourceComponent: Component {
            Item {
                objectName: "IdleScreen"
            }
        }
    }

    Loader {
        objectName: "AuthScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 1
        sourceComponent: Component {
            Item {
                objectName: "AuthScreen"
            }
        }
    }

    Loader {
        objectName: "PinScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 4
        sourceComponent: Component {
            Item {
                objectName: "PinScreen"
            }
        }
    }

    Loader {
        objectName: "ActionScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 2
        sourceComponent: Component {
            Item {
                objectName: "ActionScreen"
            }
        }
    }

    Loader {
        objectName: "SuccessScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 6
        sourceComponent: Component {
            Item {
                objectName: "SuccessScreen"
            }
        }
    }

    Loader {
        objectName: "ErrorScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 5
        sourceComponent: Component {
            Item {
                objectName: "ErrorScreen"
            }
        }
    }

    Loader {
        objectName: "NoConfigScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 7
        sourceComponent: Component {
            Item {
                objectName: "NoConfigScreen"
            }
        }
    }

    Loader {
        objectName: "FingerprintEnrollDialog_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 8
        sourceComponent: Component {
            Item {
                objectName: "FingerprintEnrollDialog"
            }
        }
    }

    Loader {
        objectName: "NfcEnrollDialog_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 9
        sourceComponent: Component {
            Item {
                objectName: "NfcEnrollDialog"
            }
        }
    }

    Loader {
        objectName: "AdminScreen_slot"
        x: 0
        y: 0
        width: screen_area.width
        height: screen_area.height
        active: AppState.current_screen === 10
        sourceComponent: Component {
            AdminScreen {}
        }
    }
}
