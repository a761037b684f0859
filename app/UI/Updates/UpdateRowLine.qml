// The line of a ready or available row: the app's icon, name and subtitle, then its
// action, which is never squeezed. The action runs through the central model.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

RowLayout {
    id: line

    property var app: ({})
    property PelloModel pello
    property string subtitle

    readonly property alias actionButton: button

    spacing: 12

    AppRowLabel {
        objectName: "rowLabel"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        app: line.app
        subtitle: line.subtitle
        iconSize: 44
    }
    ActionButton {
        id: button
        objectName: "rowAction"
        Layout.alignment: Qt.AlignVCenter
        Layout.leftMargin: 12 - line.spacing
        action: line.app.action ?? Design.action("open")
        size: "regular"
        accent: Design.brand
        onPerformed: line.pello.perform(line.app.action, line.app.id)
    }
}
