import Terminal
import QtQuick

// The idle screen's row of sensor hints: the NFC card tile, "oder", the fingerprint tile, each only
// while its method is on offer (the word only between two tiles), 32 px apart and centred as one
// block in the width the screen gives. The row is as high as its tallest member.
Item {
    id: group
    objectName: "IdleMethodGroup"

    readonly property real nfc_width: nfc_slot.item ? nfc_slot.item.implicitWidth : 0
    readonly property real or_width: or_slot.item ? or_slot.item.implicitWidth : 0
    readonly property real fingerprint_width: fingerprint_slot.item ? fingerprint_slot.item.implicitWidth : 0
    readonly property int present: (nfc_slot.item ? 1 : 0) + (or_slot.item ? 1 : 0) + (fingerprint_slot.item ? 1 : 0)
    readonly property real block_width: nfc_width + or_width + fingerprint_width + 32 * Math.max(0, present - 1)
    readonly property real block_x: Math.max(0, (width - block_width) / 2)

    implicitWidth: block_width
    implicitHeight: Math.max(nfc_slot.item ? nfc_slot.item.implicitHeight : 0,
                             or_slot.item ? or_slot.item.implicitHeight : 0,
                             fingerprint_slot.item ? fingerprint_slot.item.implicitHeight : 0)

    Loader {
        id: nfc_slot
        x: group.block_x
        y: 0
        width: group.nfc_width
        height: group.height
        active: AppState.nfc_available
        sourceComponent: Component {
            IdleMethodTile {
                objectName: "IdleNfcTile"
                icon_name: "nfc"
                caption: TranslationGlobal.nfc_card
            }
        }
    }

    Loader {
        id: or_slot
        x: group.block_x + (nfc_slot.item ? group.nfc_width + 32 : 0)
        y: 0
        width: group.or_width
        height: group.height
        active: AppState.nfc_available && AppState.fingerprint_available
        sourceComponent: Component {
            Item {
                id: separator
                objectName: "IdleOrSeparator"

                implicitWidth: Math.ceil(or_text.implicitWidth)
                implicitHeight: Math.ceil(or_text.implicitHeight)

                Text {
                    id: or_text
                    objectName: "idle_or_text"
                    x: 0
                    y: (separator.height - height) / 2
                    width: separator.width
                    height: Math.ceil(implicitHeight)
                    textFormat: Text.PlainText
                    text: TranslationGlobal.or
                    font.pixelSize: 16
                    color: "#64748b"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    Loader {
        id: fingerprint_slot
        x: group.block_x + (nfc_slot.item ? group.nfc_width + 32 : 0) + (or_slot.item ? group.or_width + 32 : 0)
        y: 0
        width: group.fingerprint_width
        height: group.height
        active: AppState.fingerprint_available
        sourceComponent: Component {
            IdleMethodTile {
                objectName: "IdleFingerprintTile"
                icon_name: "fingerprint"
                caption: TranslationGlobal.fingerprint
            }
        }
    }
}
