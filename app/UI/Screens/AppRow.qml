// One app as a list row: its icon, name, a detail line and its primary action; a click
// elsewhere on the row opens the app's page.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

HoverRow {
    id: entry

    property var app: ({})
    property PelloModel pello
    property string detail: app.stateLine ?? ""

    objectName: "appRow-" + (app.id ?? "")
    implicitHeight: 72
    action: () => { entry.pello.path = [entry.app.id] }
    Accessible.role: Accessible.Button
    Accessible.name: entry.app.accessibilityLabel ?? (entry.app.name ?? "")

    RowLayout {
        anchors.fill: parent
        spacing: 14

        AppIconView {
            size: 44
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            name: entry.app.name ?? ""
            accent: entry.app.accent ?? ""
            iconUrl: entry.app.iconUrl ?? ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: entry.app.name ?? ""
                elide: Text.ElideRight
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: entry.detail
                elide: Text.ElideRight
                color: Theme.secondaryLabel
                font: Typography.callout
            }
        }
        ActionButton {
            action: entry.app.action ?? Design.action("open")
            accent: entry.app.accent || Design.brand
            size: "small"
            onPerformed: entry.pello.perform(entry.app.action, entry.app.id)
        }
    }
}
