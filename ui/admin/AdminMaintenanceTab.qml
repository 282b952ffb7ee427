import Terminal
import QtQuick

// Admin tab 4: the system update card, the power card (restart and shutdown, each only after
// ConfirmDialog) and the remote-support card, stacked in an 800-pixel content that scrolls.
//
// The content column shares the height its cells leave among them: all of it to the remote-support
// card while that card asks to stretch (its tunnel controls are shown), otherwise a quarter each to
// the title, the two cards and the support card. Inside the update and power cards the share is
// split between title and description; the button row keeps its 48 pixels. Content higher than
// 800 pixels keeps its natural heights and runs past the end.
//
// The remote-support card is loaded into `support_card_slot`. It tells the column its preferred
// height through `implicitHeight` and whether it takes all free height through a bool
// `takes_free_height`; it is given its final height and lays out its own inside.
Flickable {
    id: tab
    objectName: "AdminMaintenanceTab"

    readonly property int row_width: width - 88
    readonly property int title_height: Math.ceil(title.implicitHeight)
    readonly property int update_wish: 120 + Math.ceil(update_title.implicitHeight) + Math.ceil(update_description.implicitHeight)
    readonly property int power_wish: 120 + Math.ceil(power_title.implicitHeight) + Math.ceil(power_description.implicitHeight)
    readonly property int support_wish: support_card_slot.item ? Math.ceil(support_card_slot.item.implicitHeight) : 0
    readonly property bool support_stretches: support_card_slot.item ? support_card_slot.item.takes_free_height === true : false
    // 800 less the paddings (2 x 24) and the spacings (3 x 20).
    readonly property real free_height: Math.max(0, 692 - title_height - update_wish - power_wish - support_wish)
    readonly property real share: support_stretches ? 0 : free_height / 4

    clip: true
    interactive: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: 800

    Item {
        id: content_column
        x: 0
        y: 0
        width: tab.width
        height: 800

        Text {
            id: title
            objectName: "maintenance_title"
            x: 24
            y: 24
            width: tab.width - 48
            height: tab.title_height + tab.share
            textFormat: Text.PlainText
            text: TranslationGlobal.maintenance
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: update_card
            objectName: "update_card"
            x: 24
            y: title.y + title.height + 20
            width: tab.width - 48
            height: tab.update_wish + tab.share
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            Text {
                id: update_title
                objectName: "update_title"
                x: 20
                y: 20
                width: tab.row_width
                height: Math.ceil(implicitHeight) + tab.share / 2
                textFormat: Text.PlainText
                text: TranslationGlobal.system_update
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "#f1f5f9"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: update_description
                objectName: "update_description"
                x: 20
                y: update_title.y + update_title.height + 16
                width: tab.row_width
                height: Math.ceil(implicitHeight) + tab.share / 2
                textFormat: Text.PlainText
                text: TranslationGlobal.system_update_desc
                font.pixelSize: 14
                color: "#94a3b8"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                objectName: "update_button_row"
                x: 20
                y: update_description.y + update_description.height + 16
                width: tab.row_width
                height: 48

                PillButton {
                    objectName: "start_update_button"
                    x: 0
                    y: 0
                    width: 220
                    height: 48
                    base_color: "#3b82f6"
                    icon_name: "check"
                    text: TranslationGlobal.start_update
                    onClicked: AppState.start_system_update()
                }
            }
        }

        Rectangle {
            id: power_card
            objectName: "power_card"
            x: 24
            y: update_card.y + update_card.height + 20
            width: tab.width - 48
            height: tab.power_wish + tab.share
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            Text {
                id: power_title
                objectName: "power_title"
                x: 20
                y: 20
                width: tab.row_width
                height: Math.ceil(implicitHeight) + tab.share / 2
                textFormat: Text.PlainText
                text: TranslationGlobal.power
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "#f1f5f9"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: power_description
                objectName: "power_description"
                x: 20
                y: power_title.y + power_title.height + 16
                width: tab.row_width
                height: Math.ceil(implicitHeight) + tab.share / 2
                textFormat: Text.PlainText
                text: TranslationGlobal.power_desc
                font.pixelSize: 14
                color: "#94a3b8"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                objectName: "power_button_row"
                x: 20
                y: power_description.y + power_description.height + 16
                width: tab.row_width
                height: 48

                PillButton {
                    objectName: "restart_button"
                    x: 0
                    y: 0
                    width: 160
                    height: 48
                    base_color: "#eab308"
                    icon_name: "check"
                    text: TranslationGlobal.restart
                    onClicked: {
                        AppState.confirm_message = TranslationGlobal.confirm_restart
                        AppState.confirm_action = "reboot"
                        AppState.confirm_visible = true
                    }
                }

                PillButton {
                    objectName: "shutdown_button"
                    x: 176
                    y: 0
                    width: 200
                    height: 48
                    base_color: "#ef4444"
                    icon_name: "close"
                    text: TranslationGlobal.shutdown
                    onClicked: {
                        AppState.confirm_message = TranslationGlobal.confirm_shutdown
                        AppState.confirm_action = "shutdown"
                        AppState.confirm_visible = true
                    }
                }
            }
        }

        Loader {
            id: support_card_slot
            objectName: "support_card_slot"
            x: 24
            y: power_card.y + power_card.height + 20
            width: tab.width - 48
            height: tab.support_wish + (tab.support_stretches ? tab.free_height : tab.share)
            sourceComponent: Component { AdminSupportCard {} }
        }
    }
}
