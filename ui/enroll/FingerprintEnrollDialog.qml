import Terminal
import QtQuick

// Accompanies a fingerprint enrolment: a view of `fingerprint_enroll_step` (0 to 20: for capture k
// 3(k-1) place, 3(k-1)+1 capturing, 3(k-1)+2 lift; 17 saving, 18 enrolled, 19 failed with
// `error_message`, 20 as 0). Its only action is cancel, which exists until the enrolment succeeded.
EnrollDialogLayout {
    id: dialog
    objectName: "FingerprintEnrollDialog"

    readonly property int step: AppState.fingerprint_enroll_step
    readonly property bool lift: step >= 0 && step <= 14 && step % 3 === 2

    function place_text(capture) {
        switch (capture) {
        case 2: return TranslationGlobal.place_finger_2
        case 3: return TranslationGlobal.place_finger_3
        case 4: return TranslationGlobal.place_finger_4
        case 5: return TranslationGlobal.place_finger_5
        case 6: return TranslationGlobal.place_finger_6
        default: return TranslationGlobal.place_finger_1
        }
    }

    title: TranslationGlobal.register_fingerprint_title
    status_text: step === 18 ? TranslationGlobal.successfully_registered
               : step === 19 ? AppState.error_message
               : step === 17 ? TranslationGlobal.saving
               : step >= 0 && step < 17 && step % 3 === 1 ? TranslationGlobal.capturing
               : lift ? TranslationGlobal.lift_finger
               : step >= 0 && step < 17 ? place_text(step / 3 + 1)
               : TranslationGlobal.place_finger_1
    status_text_color: step === 18 ? "#22c55e" : step === 19 ? "#ef4444" : lift ? "#eab308" : "#f1f5f9"
    disc_color: step === 18 ? "#22c55e" : step === 19 ? "#ef4444" : lift ? "#eab308" : "#3b82f6"
    status_icon: step === 18 ? "check" : step === 19 ? "close" : "fingerprint"
    with_progress: true
    with_cancel: step !== 18

    onCancel_clicked: AppState.cancel_fingerprint_enrollment()
}
