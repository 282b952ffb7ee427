import Terminal
import QtQuick

// Accompanies a card enrolment: a view of `nfc_enroll_step` (0 present the card, 1 reading,
// 2 registering, 3 registered, 4 failed with `nfc_enroll_message`). Its only action is cancel, which
// exists until the card is registered.
EnrollDialogLayout {
    id: dialog
    objectName: "NfcEnrollDialog"

    readonly property int step: AppState.nfc_enroll_step

    title: TranslationGlobal.register_nfc_title
    status_text: step === 0 ? TranslationGlobal.present_nfc_card
               : step === 1 ? TranslationGlobal.reading_card
               : step === 2 ? TranslationGlobal.registering_card
               : step === 3 ? TranslationGlobal.nfc_registered
               : AppState.nfc_enroll_message
    status_text_color: step === 3 ? "#22c55e" : step === 4 ? "#ef4444" : "#f1f5f9"
    disc_color: step === 2 ? "#eab308" : step === 3 ? "#22c55e" : step === 4 ? "#ef4444" : "#3b82f6"
    status_icon: step === 3 ? "check" : step === 4 ? "close" : "nfc"
    with_progress: false
    with_cancel: step !== 3

    onCancel_clicked: AppState.cancel_nfc_enrollment()
}
