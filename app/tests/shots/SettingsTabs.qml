// The Settings window's four tabs side by side, each over a model with two installed
// apps, at the window's own width.
import QtQuick
import QtQuick.Window
import Zembrot.Pello
import Zembrot.Pello.Test

Window {
    id: window
    width: 2 * 540 + 1
    height: grid.implicitHeight
    visible: true
    color: Theme.separator
    title: "settings"

    readonly property string snapshot: JSON.stringify({
        apps: [
            { id: "tally", name: "Tally", accent: "#e0664f", listed: true,
              installed: { version: "2.3.1", source: "pello", managed: true } },
            { id: "beacon", name: "Beacon", accent: "#d99a1c", listed: true,
              installed: { version: "1.0.4", source: "direct", managed: true } }
        ],
        catalog: { fetchedAt: 1718000000, offline: false },
        updates: { checking: false, available: 0 }
    })

    Grid {
        id: grid
        columns: 2
        spacing: 1

        Repeater {
            model: 4

            Item {
                id: cell
                required property int index
                width: 540
                height: view.implicitHeight

                ModelFixture {
                    id: fixture
                    Component.onCompleted: {
                        load(window.snapshot)
                        model.settingsTab = cell.index
                    }
                }
                SettingsView {
                    id: view
                    anchors.fill: parent
                    model: fixture.model
                }
            }
        }
    }
}
