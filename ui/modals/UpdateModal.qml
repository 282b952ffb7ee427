import Terminal
import QtQuick

// The system-update modal: a full-window layer, transparent and without content while not shown;
// while shown it dims everything beneath it and holds a 700 x 450 panel with a header (state icon,
// title and, once the update has ended, a close button), the update's output in a dark area that
// keeps its newest line in view, and below it the please-wait line while the update runs or the
// footer with the close and restart buttons once it has ended. The content is made afresh each
// time the modal opens. While the update runs nothing closes it. An update that ended with a failure
// shows the red error icon and "Fehler" in the header instead of the green check.
Rectangle {
    id: modal
    objectName: "update_modal"

    property bool shown: false
    property bool in_progress: false
    property string log_text: ""
    property bool needs_reboot: false
    property bool failed: false

    signal close_requested()
    signal reboot_requested()

    color: shown ? "#c0000000" : "#00000000"

    Loader {
        objectName: "update_modal_content_slot"
        x: 0
        y: 0
        width: modal.width
        height: modal.height
        active: modal.shown
        sourceComponent: Component {
            Item {
                id: content
                objectName: "UpdateModalContent"

                TouchArea {
                    objectName: "update_backdrop_area"
                    x: 0
                    y: 0
                    width: content.width
                    height: content.height
                    enabled: true
                    onClicked: {
                        if (!modal.in_progress) {
                            modal.close_requested()
                        }
                    }
                }

                Rectangle {
                    id: panel
                    objectName: "update_panel"
                    x: (content.width - 700) / 2
                    y: (content.height - 450) / 2
                    width: 700
                    height: 450
                    color: "#1e293b"
                    border.color: "#334155"
                    border.width: 1
                    radius: 20

                    // The header is as high as its highest part: the icon, the title's line, and the
                    // close button while it exists. The last row is the footer or the status line.
                    readonly property int header_height: Math.max(24, title.implicit_line, modal.in_progress ? 0 : 36)
                    readonly property int last_row_height: modal.in_progress ? status_slot.line_height : 44

                    TapShield {
                        objectName: "update_panel_area"
                        x: 0
                        y: 0
                        width: 700
                        height: 450
                        enabled: true
                    }

                    Item {
                        id: header
                        objectName: "update_header"
                        x: 24
                        y: 24
                        width: 652
                        height: panel.header_height

                        Icon {
                            objectName: "update_state_icon"
                            x: 0
                            y: (header.height - 24) / 2
                            size: 24
                            name: modal.in_progress ? "clock" : modal.failed ? "close" : "check"
                            color: modal.in_progress ? "#3b82f6" : modal.failed ? "#ef4444" : "#22c55e"
                        }

                        Text {
                            id: title
                            objectName: "update_title"
                            readonly property int implicit_line: Math.ceil(implicitHeight)
                            x: 36
                            y: 0
                            width: Math.ceil(implicitWidth)
                            height: header.height
                            textFormat: Text.PlainText
                            text: modal.in_progress ? TranslationGlobal.update_running
                                : modal.failed ? TranslationGlobal.error
                                : TranslationGlobal.update_complete
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            color: "#f1f5f9"
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        Loader {
                            objectName: "update_close_slot"
                            x: 616
                            y: 0
                            width: 36
                            height: 36
                            active: !modal.in_progress
                            sourceComponent: Component {
                                Rectangle {
                                    objectName: "UpdateModalCloseButton"
                                    radius: 18
                                    border.width: 0
                                    color: close_area.containsMouse ? "#334155" : "#00000000"

                                    TouchArea {
                                        id: close_area
                                        objectName: "update_close_area"
                                        x: 0
                                        y: 0
                                        width: 36
                                        height: 36
                                        enabled: true
                                        onClicked: modal.close_requested()
                                    }

                                    Icon {
                                        objectName: "update_close_icon"
                                        x: 8
                                        y: 8
                                        size: 20
                                        name: "close"
                                        color: "#94a3b8"
                                    }
                                }
                            }
                        }
                    }

                    Rectangle {
                        id: output_area
                        objectName: "update_output_area"
                        x: 24
                        y: header.y + header.height + 16
                        width: 652
                        height: 450 - 48 - header.height - 16 - (panel.last_row_height + 16)
                        color: "#0d1117"
                        border.color: "#334155"
                        border.width: 1
                        radius: 12

                        // Keeps the newest line in view: while the text is higher than the area, its
                        // end sits at the area's bottom (a drag takes over until the modal reopens).
                        Flickable {
                            id: scroller
                            objectName: "update_log_scroller"
                            x: 0
                            y: 0
                            width: output_area.width
                            height: output_area.height
                            clip: true
                            interactive: true
                            flickableDirection: Flickable.VerticalFlick
                            boundsBehavior: Flickable.StopAtBounds
                            contentWidth: 652
                            contentHeight: log.height + 24
                            contentX: 0
                            contentY: Math.max(0, contentHeight - height)

                            Text {
                                id: log
                                objectName: "update_log_text"
                                x: 12
                                y: 12
                                width: 628
                                height: Math.ceil(implicitHeight)
                                textFormat: Text.PlainText
                                text: modal.log_text
                                font.family: "monospace"
                                font.pixelSize: 12
                                color: "#58a6ff"
                                wrapMode: Text.WordWrap
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }

                        // The border again over the scrolled text: the text never reaches the rounded
                        // corners (it keeps 12 pixels from both sides), only the straight edges.
                        Rectangle {
                            x: 0
                            y: 0
                            width: output_area.width
                            height: output_area.height
                            color: "transparent"
                            border.color: "#334155"
                            border.width: 1
                            radius: 12
                        }
                    }

                    Loader {
                        objectName: "update_footer_slot"
                        x: 24
                        y: 450 - 24 - 44
                        width: 652
                        height: 44
                        active: !modal.in_progress
                        sourceComponent: Component {
                            Item {
                                id: footer
                                objectName: "UpdateModalFooter"
                                readonly property int group_width: modal.needs_reboot ? 160 + 16 + 180 : 160

                                PillButton {
                                    objectName: "update_close_button"
                                    x: (652 - footer.group_width) / 2
                                    y: 0
                                    width: 160
                                    height: 44
                                    text: TranslationGlobal.close
                                    icon_name: ""
                                    base_color: modal.needs_reboot ? "#334155" : "#3b82f6"
                                    onClicked: modal.close_requested()
                                }

                                Loader {
                                    objectName: "update_restart_slot"
                                    x: (652 - footer.group_width) / 2 + 176
                                    y: 0
                                    width: 180
                                    height: 44
                                    active: modal.needs_reboot
                                    sourceComponent: Component {
                                        PillButton {
                                            objectName: "UpdateModalRestartButton"
                                            text: TranslationGlobal.restart
                                            icon_name: "check"
                                            base_color: "#eab308"
                                            onClicked: modal.reboot_requested()
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        id: status_slot
                        readonly property int line_height: Math.ceil(status_metrics.implicitHeight)
                        x: 24
                        y: 450 - 24 - line_height
                        width: 652
                        height: line_height

                        // Measures the line's height also while the line itself does not exist.
                        Text {
                            id: status_metrics
                            visible: false
                            textFormat: Text.PlainText
                            text: TranslationGlobal.please_wait
                            font.pixelSize: 14
                        }

                        Loader {
                            objectName: "update_status_slot"
                            x: 0
                            y: 0
                            width: 652
                            height: status_slot.line_height
                            active: modal.in_progress
                            sourceComponent: Component {
                                Item {
                                    objectName: "UpdateModalStatusLine"

                                    Text {
                                        objectName: "update_status_text"
                                        x: (652 - width) / 2
                                        y: 0
                                        width: Math.ceil(implicitWidth)
                                        height: status_slot.line_height
                                        textFormat: Text.PlainText
                                        text: TranslationGlobal.please_wait
                                        font.pixelSize: 14
                                        color: "#64748b"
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
    }
}
