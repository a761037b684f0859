// A section of a grouped settings form: an optional header line, the rows on one card, and
// an optional footer text below it.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: section

    property Component header
    property string footer
    default property alias rows: rowColumn.data

    Layout.fillWidth: true
    spacing: 6

    Loader {
        objectName: "formSectionHeader"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        active: section.header !== null
        visible: active
        sourceComponent: section.header
    }
    Item {
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 10
        }
        ColumnLayout {
            id: rowColumn
            width: parent.width
            spacing: 0
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: section.footer.length > 0
        text: section.footer
        wrapMode: Text.Wrap
        color: Theme.secondaryLabel
        font: Typography.callout
    }
}
