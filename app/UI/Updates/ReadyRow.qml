// An app whose update is downloaded and waits to be put in place: its icon, name and why
// it waits (or its last error), with its action (Restart to Update while it runs). A tap
// elsewhere opens the app's page.
import QtQuick
import Zembrot.Pello

HoverRow {
    id: row

    property var app: ({})
    property PelloModel pello

    objectName: "readyRow-" + (app.id ?? "")
    action: () => { row.pello.path = [row.app.id] }
    Accessible.role: Accessible.Button
    Accessible.name: app.name ?? ""
    Accessible.description: app.updatesSubtitle ?? ""
    Accessible.onPressAction: row.action()

    UpdateRowLine {
        width: parent.width
        app: row.app
        pello: row.pello
        subtitle: row.app.updatesSubtitle ?? ""
    }
}
