import Terminal
import QtQuick

// The password page of the WiFi modal: the failure banner (while there is a status text), the masked
// password field, which takes the keyboard focus when the page appears so that the on-screen
// keyboard types into it, and Cancel and Connect. Connect and Enter act only with a password typed.
// The password itself lives in the modal; the page keeps nothing.
Item {
    id: page

    property Item wifi_modal: null

    readonly property string password: page.wifi_modal !== null ? page.wifi_modal.password_text : ""
    readonly property string status_text: page.wifi_modal !== null ? page.wifi_modal.message_text : ""
    readonly property real banner_space: banner.active ? 56 : 0
    readonly property real caption_height: Math.ceil(caption.implicitHeight)
    readonly property real form_height: page.caption_height + 6 + 48

    function connect_action() {
        if (page.wifi_modal !== null && page.password !== "") {
            page.wifi_modal.connect_requested()
        }
    }

    implicitWidth: 440
    implicitHeight: page.banner_space + page.form_height + 16 + 44

    Loader {
        id: banner
        x: 0
        y: 0
        width: 440
        height: 40
        active: page.status_text !== ""
        sourceComponent: Component {
            WifiStatusBanner {
                objectName: "wifi_status_banner"
                message: page.status_text
            }
        }
    }

    Text {
        id: caption
        objectName: "wifi_password_caption"
        x: 0
        y: page.banner_space
        width: 440
        height: page.caption_height
        text: TranslationGlobal.password
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: "#94a3b8"
    }

    Rectangle {
        id: frame
        objectName: "wifi_password_frame"
        x: 0
        y: page.banner_space + page.caption_height + 6
        width: 440
        height: 48
        radius: 10
        color: "#0f172a"
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? "#3b82f6" : "#334155"

        TextInput {
            id: input
            objectName: "wifi_password_input"
            x: 14
            y: 0
            width: 412
            height: 48
            echoMode: TextInput.Password
            font.pixelSize: 16
            color: "#f1f5f9"
            verticalAlignment: TextInput.AlignVCenter
            onAccepted: page.connect_action()
            Component.onCompleted: forceActiveFocus()
        }
    }

    // The field and the modal's password are one value: typing changes it, and so does the modal.
    PropertyLink {
        first: page.wifi_modal
        first_property: "password_text"
        second: input
        second_property: "text"
    }

    WifiActionButton {
        objectName: "wifi_cancel_button"
        x: 130
        y: page.banner_space + page.form_height + 16
        width: 130
        height: 44
        text: TranslationGlobal.cancel
        base_color: "#334155"
        onClicked: {
            if (page.wifi_modal !== null) {
                page.wifi_modal.close_requested()
            }
        }
    }

    WifiActionButton {
        objectName: "wifi_password_connect_button"
        x: 270
        y: page.banner_space + page.form_height + 16
        width: 170
        height: 44
        text: TranslationGlobal.connect
        icon_name: "wifi"
        base_color: page.password !== "" ? "#22c55e" : "#64748b"
        onClicked: page.connect_action()
    }
}
