// The app grid with one card per state of its button (get, progress at 40 %, waiting,
// open, update, restart, from the website, unavailable) and two coming-soon cards; the
// first card has keyboard focus, which lifts it as the pointer would.
import QtQuick
import QtQuick.Window
import Zembrot.Pello
import Zembrot.Pello.Test

Window {
    id: window
    width: 1180
    height: 780
    visible: true
    color: Theme.canvas
    title: "grid"

    ModelFixture {
        id: fixture
        Component.onCompleted: load(JSON.stringify({
            apps: [
                { id: "get", name: "Tally", tagline: "Count anything, from habits to inventory.", category: "productivity",
                  accent: "#e0664f", listed: true, installable: true, latestVersion: "2.3", available: { version: "2.3" } },
                { id: "progress", name: "Quill", tagline: "A calm place to write long documents, with outlines, notes and a distraction-free mode.",
                  category: "writing", accent: "#2d8a6e", listed: true, installable: true, latestVersion: "1.4",
                  available: { version: "1.4" }, activity: { kind: "downloading", received: 40, total: 100 } },
                { id: "queued", name: "Ledger", tagline: "Personal finances without the spreadsheets.", category: "finance",
                  accent: "#3a6ee8", listed: true, installable: true, latestVersion: "3.0", available: { version: "3.0" }, activity: "queued" },
                { id: "open", name: "Beacon", tagline: "Know when your sites go down.", category: "developer", accent: "#d99a1c",
                  listed: true, latestVersion: "1.0.4", installed: { version: "1.0.4", source: "direct", managed: true } },
                { id: "update", name: "Prism", tagline: "Colour palettes from any image.", category: "design", accent: "#a84fd6",
                  listed: true, latestVersion: "2.1.0-beta.2", available: { version: "2.1.0-beta.2", channel: "beta" },
                  installed: { version: "2.0.0", source: "pello", managed: true } },
                { id: "restart", name: "Vault", tagline: "Encrypted notes that stay on your machine.", category: "security",
                  accent: "#39414f", listed: true, latestVersion: "5.1",
                  installed: { version: "5.0", source: "pello", managed: true, running: true, stagedVersion: "5.1" } },
                { id: "website", name: "Atlas", tagline: "Maps of your own trips.", category: "media", accent: "#1f8fff",
                  listed: true, installable: false, latestVersion: "0.9", available: { version: "0.9" } },
                { id: "unavailable", name: "Ember", tagline: "Warm light in the evening.", category: "health", accent: "#c2185b",
                  listed: true, installable: true, latestVersion: "4.0" },
                { id: "soon1", name: "Orbit", tagline: "Plan the week around what matters.", category: "productivity",
                  accent: "#5b54f0", listed: true },
                { id: "soon2", name: "Sable", tagline: "A quiet music player for large libraries.", category: "media",
                  accent: "#6b7280", listed: true }
            ]
        }))
    }

    Column {
        x: 40
        y: 40
        width: window.width - 80
        spacing: 28

        AppGrid {
            id: grid
            width: parent.width
            pello: fixture.model
            apps: fixture.model.discoverGridApps
            onCountChanged: if (count > 0) itemAt(0).forceActiveFocus()
        }
        Row {
            spacing: 18
            Repeater {
                model: fixture.model.comingSoonApps
                delegate: ComingSoonCard {
                    width: 380
                    pello: fixture.model
                    app: modelData
                }
            }
        }
    }
}
