// The Settings window: 540 wide, as tall as the shown tab, titled by the selected tab.
// It answers the application's keys like the main window, so Go and Find work from here
// with no main window open.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

ApplicationWindow {
    id: window

    required property PelloModel model

    // As tall as the content wants; only the width is fixed, so the size hints never
    // change once the window exists.
    width: 540
    minimumWidth: 540
    maximumWidth: 540
    height: content.implicitHeight
    title: content.title
    color: Theme.canvas
    font: Typography.body

    SettingsView {
        id: content
        anchors.fill: parent
        model: window.model
    }

    CommandShortcuts { model: window.model }

    // Closed by the keys that close a window on every desktop. Escape is left to a popup
    // that is open over the content, which closes first.
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }
    Shortcut {
        sequence: "Escape"
        enabled: window.Overlay.overlay.children.length === 0
        onActivated: window.close()
    }
}
