import Terminal
import QtQuick

// Registers the support key, after ConfirmDialog: the same question for a first registration and
// a repeated one.
Item {
    id: block
    objectName: "AdminSupportRegisterKeyButton"

    PillButton {
        objectName: "support_register_button"
        x: 0
        y: 0
        width: 240
        height: 48
        base_color: AppState.support_key_registered ? "#334155" : "#3b82f6"
        icon_name: "shield"
        text: AppState.support_key_registered ? TranslationGlobal.re_register_key : TranslationGlobal.register_key
        onClicked: {
            AppState.confirm_message = TranslationGlobal.confirm_register_key
            AppState.confirm_action = "register-key"
            AppState.confirm_visible = true
        }
    }
}
