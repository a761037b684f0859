// An app row's label: its icon, its name and one status line under it.
import QtQuick
import Zembrot.Pello

Row {
    id: label

    property var app: ({})
    property string subtitle
    property real iconSize: 40

    spacing: 14

    AppIconView {
        objectName: "rowLabelIcon"
        anchors.verticalCenter: parent.verticalCenter
        name: label.app.name ?? ""
        accent: label.app.accent ?? ""
        iconUrl: label.app.iconUrl ?? ""
        size: label.iconSize
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "rowLabelName"
            text: label.app.name ?? ""
            textFormat: Text.PlainText
            font: Typography.headline
            color: Theme.label
        }
        Text {
            width: Math.max(0, label.width - label.iconSize - label.spacing)
            text: label.subtitle
            textFormat: Text.PlainText
            font: Typography.subheadline
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
