// Terminal comes first and QtQuick.Window is not imported (QtQuick has Window): QtQuick has a
// Palette type of its own, and either would make `Palette` name that instead of the terminal's.
import Terminal
import QtQuick

// The terminal's only window: a fixed 1024 x 600 frameless surface holding, in drawing order, the
// header, the screen area and the three modal layers (WiFi, update, PIN login: the later ones are
// drawn over the earlier ones, and each covers the header too). The screens talk to AppState
// themselves; the modals are fed and answered here.
Window {
    id: root
    objectName: "main_window"

    title: "Time Terminal"
    width: 1024
    height: 600
    minimumWidth: 1024
    maximumWidth: 1024
    minimumHeight: 600
    maximumHeight: 600
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#0f172a"
    visible: false

    HeaderBar {
        id: header
        x: 0
        y: 0
        width: root.width
    }

    ScreenArea {
        id: screen_area
        x: 0
        y: header.height
        width: root.width
        height: root.height - header.height
    }

    WifiModal {
        id: wifi_modal
        x: 0
        y: 0
        width: 1024
        height: 600
        shown: AppState.wifi_modal_visible
        message_text: AppState.wifi_message
        networks: AppState.wifi_networks

        onClose_requested: {
            AppState.wifi_modal_visible = false
            AppState.wifi_selected_ssid = ""
            AppState.wifi_password = ""
            AppState.wifi_message = ""
        }
        onConnect_requested: AppState.wifi_connect()
        onScan_requested: AppState.wifi_scan()
    }

    UpdateModal {
        id: update_modal
        x: 0
        y: 0
        width: 1024
        height: 600
        shown: AppState.update_modal_visible
        in_progress: AppState.update_running
        log_text: AppState.update_log
        needs_reboot: AppState.update_reboot_required
        failed: AppState.update_failed

        onClose_requested: {
            AppState.update_modal_visible = false
            AppState.update_log = ""
            AppState.update_reboot_required = false
        }
        // The modal goes first, then the program is asked to reboot.
        onReboot_requested: {
            AppState.update_modal_visible = false
            AppState.request_reboot()
        }
    }

    PinLoginModal {
        id: pin_login_modal
        x: 0
        y: 0
        width: 1024
        height: 600
        shown: AppState.admin_login_visible

        onClose_requested: {
            AppState.admin_login_visible = false
            AppState.admin_login_pin = ""
            AppState.admin_login_message = ""
        }
        onLogin_requested: (pin) => AppState.admin_login(pin)
    }

    // What a modal changes itself and the program also writes is one value on both sides.
    PropertyLink { first: AppState; first_property: "wifi_password"; second: wifi_modal; second_property: "password_text" }
    PropertyLink { first: AppState; first_property: "wifi_state"; second: wifi_modal; second_property: "page" }
    PropertyLink { first: AppState; first_property: "wifi_selected_secured"; second: wifi_modal; second_property: "selected_secured" }
    PropertyLink { first: AppState; first_property: "wifi_selected_ssid"; second: wifi_modal; second_property: "ssid_text" }
    PropertyLink { first: AppState; first_property: "admin_login_message"; second: pin_login_modal; second_property: "message_text" }
    PropertyLink { first: AppState; first_property: "admin_login_pin"; second: pin_login_modal; second_property: "pin_text" }
}
