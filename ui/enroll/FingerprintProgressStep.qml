import Terminal
import QtQuick

// One numbered 18 px dot of the fingerprint enrolment's progress row: blue while its capture is the
// current one (from the lift step before it), green once it is done, slate otherwise, fading 200 ms.
Rectangle {
    id: dot

    property real number: 0

    readonly property int step: AppState.fingerprint_enroll_step
    readonly property int capture: Math.abs(number - Math.round(number)) < 0.000001 ? Math.round(number) : 0
    readonly property bool current: capture === 1 && (step === 0 || step === 1)
                                    || capture >= 1 && capture <= 6 && step >= 3 * capture - 4 && step <= 3 * capture - 2
    readonly property bool done: !current && capture >= 1 && capture <= 6 && step >= 3 * capture - 1 && step <= 18

    width: 18
    height: 18
    radius: 9
    border.width: 2
    border.color: "#334155"
    color: current ? "#3b82f6" : done ? "#22c55e" : "#334155"

    Behavior on color {
        ColorAnimation {
            objectName: "progress_step_fade"
            duration: 200
            easing.type: Easing.Linear
        }
    }

    Text {
        objectName: "progress_step_number"
        x: (18 - width) / 2
        y: (18 - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        text: String(dot.number)
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: "#ffffff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
