import QtQuick
import QtQuick.Window
import Terminal

// The terminal's only window: a fixed 1024 x 600 frameless surface.
Window {
    id: root
    objectName: "main_window"

    title: "Time Terminal"
    width: 1024
    height: 600
    minimumWidth: 1024
    maximumWidth: 1024
    minimumHeight: 600
    maximumHeight: 600
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#0f172a"
    visible: false
}
