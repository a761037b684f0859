// The application's one menu style: an app's context menu (Open, Open Website, Show in
// Files, Roll Back and the switches, one of them on) beside the menu bar's Go pull-down
// with its keys and one row highlighted, both open over the app's card, in the window's
// colours.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Zembrot.Pello
import Zembrot.Pello.Test

ApplicationWindow {
    id: window
    width: 900
    height: 520
    visible: true
    color: Theme.canvas
    title: "menus"

    ModelFixture {
        id: fixture
        Component.onCompleted: load(JSON.stringify({
            apps: [
                { id: "beacon", name: "Beacon", tagline: "Know when your sites go down.", category: "developer",
                  accent: "#d99a1c", listed: true, latestVersion: "1.0.4", website: "https://beacon.example",
                  automaticUpdates: true,
                  installed: { version: "1.0.4", path: "/apps/Beacon", source: "direct", managed: true,
                               previousVersion: "1.0.3" } }
            ]
        }))
    }

    menuBar: CommandMenuBar {
        id: bar
        model: fixture.model
    }

    AppCard {
        id: card
        x: 30
        y: 30
        width: 420
        app: fixture.model.discoverGridApps[0] ?? ({})
        pello: fixture.model
    }

    Timer {
        running: card.app.id === "beacon"
        interval: 1
        onTriggered: {
            card.showMenu(120, card.height - 10)
            const go = bar.menuAt(bar.count - 1)
            go.popup(bar, 470, 0)
            // A row as the pointer or the arrow keys highlight it, its key beside it.
            go.itemAt(2).highlighted = true
        }
    }
}
