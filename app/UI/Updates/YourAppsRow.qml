// An installed app while nothing waits: its icon, name and version, and its status. A tap
// opens the app's page.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

HoverRow {
    id: row

    property var app: ({})
    property PelloModel pello

    readonly property string versionLine: L10n.f("library.version", [app.installedVersion ?? ""])

    objectName: "yourAppsRow-" + (app.id ?? "")
    action: () => { row.pello.path = [row.app.id] }
    Accessible.role: Accessible.Button
    Accessible.name: app.name ?? ""
    Accessible.description: app.chip ?? ""
    Accessible.onPressAction: row.action()

    RowLayout {
        width: parent.width
        spacing: 12

        AppRowLabel {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            app: row.app
            subtitle: row.versionLine
            iconSize: 44
        }
        StatusText {
            id: status
            objectName: "yourAppsStatus"
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 12 - parent.spacing
            chip: row.app.chipName ?? "upToDate"
        }
    }
}
