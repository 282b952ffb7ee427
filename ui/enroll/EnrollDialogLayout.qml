import Terminal
import QtQuick

// The column both enrolment dialogs share, 32 px apart inside a 48 px padding and centred as one
// block: the employee chip, the title, the status disc with its icon (its colour fading 300 ms), the
// status text, the optional progress row and the optional cancel button. A block taller than the
// area between the paddings eats into them evenly, so nothing leaves the screen before it has to.
Item {
    id: layout

    property string title: ""
    property string status_text: ""
    property color status_text_color: "#f1f5f9"
    property color disc_color: "#3b82f6"
    property string status_icon: ""
    property bool with_progress: false
    property bool with_cancel: true

    signal cancel_clicked()

    readonly property real block_height: 60 + title_text.height + 140 + status.height
                                         + (with_progress ? 18 : 0) + (with_cancel ? 56 : 0)
                                         + 32 * (3 + (with_progress ? 1 : 0) + (with_cancel ? 1 : 0))
    readonly property real block_y: Math.max(0, 48 + (height - 96 - block_height) / 2)

    EnrollEmployeeChip {
        id: chip
        objectName: "enroll_chip"
        x: 48 + (928 - width) / 2
        y: layout.block_y
    }

    Text {
        id: title_text
        objectName: "enroll_title"
        x: 48
        y: chip.y + 60 + 32
        width: 928
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: layout.title
        font.pixelSize: 32
        font.weight: Font.DemiBold
        color: "#f1f5f9"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: disc
        objectName: "enroll_disc"
        x: 442
        y: title_text.y + title_text.height + 32
        width: 140
        height: 140
        radius: 70
        border.width: 0
        color: layout.disc_color

        Behavior on color {
            ColorAnimation {
                objectName: "enroll_disc_fade"
                duration: 300
                easing.type: Easing.Linear
            }
        }

        Icon {
            objectName: "enroll_status_icon"
            x: 35
            y: 35
            name: layout.status_icon
            size: 70
            color: "#ffffff"
        }
    }

    Text {
        id: status
        objectName: "enroll_status_text"
        x: 48
        y: disc.y + 140 + 32
        width: 928
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: layout.status_text
        font.pixelSize: 22
        font.weight: Font.Medium
        color: layout.status_text_color
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        id: progress_slot
        objectName: "enroll_progress_slot"
        x: 443
        y: status.y + status.height + 32
        width: 138
        height: 18
        active: layout.with_progress
        sourceComponent: Component {
            Item {
                objectName: "enroll_progress_row"

                Repeater {
                    model: [1, 2, 3, 4, 5, 6]

                    FingerprintProgressStep {
                        required property var modelData
                        required property int index

                        objectName: "progress_step_" + modelData
                        x: index * 24
                        y: 0
                        number: modelData
                    }
                }
            }
        }
    }

    Loader {
        objectName: "enroll_cancel_slot"
        x: 48
        y: status.y + status.height + 32 + (layout.with_progress ? 18 + 32 : 0)
        width: 928
        height: 56
        active: layout.with_cancel
        sourceComponent: Component {
            EnrollCancelButton {
                objectName: "EnrollCancelButton"
                onClicked: layout.cancel_clicked()
            }
        }
    }
}
