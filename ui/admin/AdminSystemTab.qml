import Terminal
import QtQuick

// Admin tab 0: what identifies the terminal and how it is doing, in one card of label/value rows
// (4 + 2 + 2, each group closed by a divider), then the language row and, once a language has been
// chosen in this run, the restart hint. The 520-pixel content is lower than the tab region, so it
// never scrolls; with the hint the card runs past the content and is cut at the region's edge.
Flickable {
    id: tab
    objectName: "AdminSystemTab"

    readonly property int row_width: width - 88

    clip: true
    interactive: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: 520

    Item {
        id: content_column
        x: 0
        y: 0
        width: tab.width
        height: 520

        Text {
            id: title
            objectName: "system_title"
            x: 24
            y: 24
            width: tab.width - 48
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            text: TranslationGlobal.system_info
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#f1f5f9"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: card
            objectName: "system_card"
            x: 24
            y: title.y + title.height + 20
            width: tab.width - 48
            height: AppState.language_changed ? 503 : 455
            color: "#1e293b"
            border.color: "#334155"
            border.width: 1
            radius: 16

            AdminInfoRow {
                objectName: "terminal_id_row"
                x: 20
                y: 20
                width: tab.row_width
                label: TranslationGlobal.terminal_id
                value: AppState.admin_terminal_id
            }
            AdminInfoRow {
                objectName: "terminal_name_row"
                x: 20
                y: 64
                width: tab.row_width
                label: TranslationGlobal.terminal_name
                value: AppState.admin_terminal_name
            }
            AdminInfoRow {
                objectName: "company_row"
                x: 20
                y: 108
                width: tab.row_width
                label: TranslationGlobal.company
                value: AppState.admin_company
            }
            AdminInfoRow {
                objectName: "version_row"
                x: 20
                y: 152
                width: tab.row_width
                label: TranslationGlobal.version
                value: AppState.app_version
            }
            Rectangle {
                objectName: "system_divider_1"
                x: 20
                y: 196
                width: tab.row_width
                height: 1
                color: "#334155"
                border.width: 0
            }
            AdminInfoRow {
                objectName: "connection_status_row"
                x: 20
                y: 201
                width: tab.row_width
                label: TranslationGlobal.connection_status
                value: AppState.system_online ? TranslationGlobal.online : TranslationGlobal.offline
            }
            AdminInfoRow {
                objectName: "last_sync_row"
                x: 20
                y: 245
                width: tab.row_width
                label: TranslationGlobal.last_sync
                value: AppState.last_sync_text
            }
            Rectangle {
                objectName: "system_divider_2"
                x: 20
                y: 289
                width: tab.row_width
                height: 1
                color: "#334155"
                border.width: 0
            }
            AdminInfoRow {
                objectName: "cached_users_row"
                x: 20
                y: 294
                width: tab.row_width
                label: TranslationGlobal.cached_users
                value: String(AppState.admin_cached_users)
            }
            AdminInfoRow {
                objectName: "pending_entries_row"
                x: 20
                y: 338
                width: tab.row_width
                label: TranslationGlobal.pending_offline_entries
                value: String(AppState.admin_pending_entries)
            }
            Rectangle {
                objectName: "system_divider_3"
                x: 20
                y: 382
                width: tab.row_width
                height: 1
                color: "#334155"
                border.width: 0
            }

            Item {
                id: language_row
                objectName: "language_row"
                x: 20
                y: 387
                width: tab.row_width
                height: 48

                Item {
                    id: language_label_column
                    x: 0
                    y: 0
                    width: Math.ceil(language_label.implicitWidth)
                    height: 48

                    Text {
                        id: language_label
                        objectName: "language_label"
                        x: 0
                        y: (48 - height) / 2
                        width: language_label_column.width
                        height: Math.ceil(implicitHeight)
                        textFormat: Text.PlainText
                        text: TranslationGlobal.language
                        font.pixelSize: 14
                        color: "#94a3b8"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                AdminLanguageSelector {
                    objectName: "language_selector"
                    x: Math.max(language_label_column.width, language_row.width - 208)
                    y: 0
                    width: 208
                    current_language: AppState.current_language
                    onLanguage_selected: (code) => {
                        AppState.current_language = code
                        AppState.language_selected(code)
                        AppState.language_changed = true
                    }
                }
            }

            Loader {
                objectName: "restart_hint_slot"
                x: 20
                y: 439
                width: tab.row_width
                height: 44
                active: AppState.language_changed
                sourceComponent: Component {
                    Item {
                        id: hint
                        objectName: "AdminRestartHint"

                        Rectangle {
                            id: pill
                            objectName: "restart_hint_pill"
                            x: Math.max(0, (hint.width - width) / 2)
                            y: 8
                            width: 16 + 18 + 8 + hint_text.width + 16
                            height: 36
                            radius: 8
                            color: "#eab308"
                            border.width: 0

                            Icon {
                                objectName: "restart_hint_icon"
                                x: 16
                                y: 0
                                size: 18
                                name: "info"
                                color: "#0f172a"
                            }

                            Text {
                                id: hint_text
                                objectName: "restart_hint_text"
                                x: 42
                                y: 0
                                width: Math.ceil(implicitWidth)
                                height: 36
                                textFormat: Text.PlainText
                                text: TranslationGlobal.restart_required_hint
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: "#0f172a"
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
            }
        }
    }
}
