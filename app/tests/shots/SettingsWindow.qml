// The Settings window itself, at the size it takes, on its Apps tab.
import QtQuick
import Zembrot.Pello
import Zembrot.Pello.Test

Settings {
    id: window

    property ModelFixture fixture: ModelFixture {
        Component.onCompleted: {
            load(JSON.stringify({
                apps: [
                    { id: "tally", name: "Tally", accent: "#e0664f", listed: true,
                      installed: { version: "2.3.1", source: "pello", managed: true } },
                    { id: "quill", name: "Quill", accent: "#2d8a6e", listed: true,
                      installed: { version: "4.0.2", source: "pello", managed: true } },
                    { id: "beacon", name: "Beacon", accent: "#d99a1c", listed: true,
                      installed: { version: "1.0.4", source: "direct", managed: true } }
                ],
                catalog: { fetchedAt: 1718000000, offline: false },
                updates: { checking: false, available: 0 }
            }))
            model.settingsTab = 2
        }
    }

    model: fixture.model
    visible: true
}
