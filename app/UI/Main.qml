// The main window. Its first frame shows only its canvas; the content (WindowContent) is
// built once that frame is on screen, so that the window comes up at once and is never
// mapped black while the screens are made. The window's rules live in WindowShell and the
// model; this file only places them.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

ApplicationWindow {
    id: window

    required property PelloModel pello
    readonly property alias shell: shell

    width: 1060
    height: 720
    minimumWidth: 780
    minimumHeight: 540
    visible: true
    title: L10n.t("app.name")
    color: Theme.canvas
    font.family: Typography.family
    font.pixelSize: 13
    // The whole window takes the accent for selections and controls, in the shade that holds
    // white words.
    palette.highlight: Theme.accentFill
    palette.highlightedText: "white"
    palette.window: Theme.canvas
    palette.windowText: Theme.label
    palette.text: Theme.label
    palette.buttonText: Theme.label

    menuBar: content.item ? content.item.menuBar : null

    WindowShell {
        id: shell
        model: window.pello
    }

    Loader {
        id: content
        objectName: "windowContent"
        anchors.fill: parent
    }

    // Once: the frame is swapped on the render thread and the call comes queued.
    Connections {
        id: firstFrame
        target: window
        function onFrameSwapped() {
            firstFrame.enabled = false
            // By its address, not an inline component, so that the screens' types are
            // loaded only now, not before the window could be made.
            content.setSource("WindowContent.qml", { model: window.pello, shell: shell })
        }
    }
}
