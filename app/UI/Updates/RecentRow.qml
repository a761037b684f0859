// An update installed in the last two weeks: the app's icon, name, from which version to
// which, and when. A tap opens the app's page while the app is still known; an app that
// left keeps its row, on a tile in the brand's colour, and the tap does nothing. Its icon
// and words stand in the column of the other groups' rows (AppRowLabel's).
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

HoverRow {
    id: row

    // {id, productId, name, detail, date, accent, iconUrl, opens, spoken}
    property var update: ({})
    property PelloModel pello

    objectName: "recentRow-" + (update.id ?? "")
    action: update.opens === true ? () => { row.pello.path = [row.update.productId] } : null
    // Read as one element.
    Accessible.role: update.opens === true ? Accessible.Button : Accessible.StaticText
    Accessible.name: update.spoken ?? ""
    Accessible.onPressAction: if (row.hasAction) row.action()

    RowLayout {
        width: parent.width
        spacing: 12

        AppIconView {
            objectName: "recentIcon"
            Layout.alignment: Qt.AlignVCenter
            name: row.update.name ?? ""
            accent: row.update.accent ?? ""
            iconUrl: row.update.iconUrl ?? ""
            size: 44
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            // 14 from the icon, as in the other rows.
            Layout.leftMargin: 14 - parent.spacing
            spacing: 2
            Text {
                objectName: "recentName"
                Layout.fillWidth: true
                text: row.update.name ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.label
                font: Typography.headline
                Accessible.ignored: true
            }
            Text {
                objectName: "recentDetail"
                Layout.fillWidth: true
                text: row.update.detail ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.secondaryLabel
                font: Typography.subheadline
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "recentDate"
            Layout.alignment: Qt.AlignVCenter
            text: row.update.date ?? ""
            color: Theme.secondaryLabel
            font: Typography.callout
            Accessible.ignored: true
        }
    }
}
