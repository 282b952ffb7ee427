import Terminal
import QtQuick

// The red cancel pill at the foot of both enrolment dialogs: a 928 px wide row holding the 200 x 56
// button centred, with the "close" icon and the translated "cancel".
Item {
    id: row

    signal clicked()

    implicitWidth: 928
    implicitHeight: 56
    height: 56

    IconButton {
        objectName: "enroll_cancel_pill"
        x: 364
        y: 0
        width: 200
        face_color: "#ef4444"
        icon: "close"
        text: TranslationGlobal.cancel
        onClicked: row.clicked()
    }
}
