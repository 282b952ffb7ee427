import Terminal
import QtQuick

// Admin tab 3: one card that explains and offers erasing every fingerprint on the sensor. The tap
// only asks ConfirmDialog; the erase follows its confirmation. Height left in the 320-pixel
// content is shared equally by the title's box and the card, whose share goes to the description,
// so the button stays at the bottom of the card.
Flickable {
    id: tab
    objectName: "AdminFingerprintsTab"

    readonly property int title_height: Math.ceil(title.implicitHeight)
    readonly property int description_height: Math.ceil(description.implicitHeight)
    // 320 less the paddings (2 x 24) and the spacing (20), less what the two cells need.
    readonly property real half_spare: Math.max(0, 252 - title_height - (description_height + 108)) / 2

    clip: true
    interactive: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: 320

    Item {
        id: content_column
        x: 0
        y: 0
        width: tab.width
        height: 320

        Text {
            id: title
            objectName: "fingerprints_title"
            x: 24
            y: 24
            width: tab.width - 48
            height: tab.title_height + tab.half_spare
            textFormat: Text.PlainText
            text: TranslationGlobal.fingerprint_management
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: card
            objectName: "fingerprints_card"
            x: 24
            y: 44 + tab.title_height + tab.half_spare
            width: tab.width - 48
            height: tab.description_height + 108 + tab.half_spare
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            Text {
                id: description
                objectName: "fingerprints_description"
                x: 20
                y: 20
                width: tab.width - 88
                height: tab.description_height + tab.half_spare
                textFormat: Text.PlainText
                text: TranslationGlobal.fingerprint_management_desc
                font.pixelSize: 14
                color: "#94a3b8"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                objectName: "clear_all_row"
                x: 20
                y: 36 + tab.description_height + tab.half_spare
                width: tab.width - 88
                height: 52

                PillButton {
                    objectName: "clear_all_button"
                    x: 0
                    y: 0
                    width: 320
                    height: 52
                    base_color: "#ef4444"
                    icon_name: "trash"
                    text: TranslationGlobal.clear_all_fingerprints
                    onClicked: {
                        AppState.confirm_message = TranslationGlobal.confirm_clear_fingerprints
                        AppState.confirm_action = "clear-fingerprints"
                        AppState.confirm_visible = true
                    }
                }
            }
        }
    }
}
