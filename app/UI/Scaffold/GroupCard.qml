// An optional section header above a card holding the content. Without a title the
// trailing view is not shown at all.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: group

    property string title
    property Component trailing
    default property alias content: cardColumn.data

    spacing: 12

    SectionHeader {
        objectName: "groupHeader"
        visible: group.title.length > 0
        Layout.fillWidth: true
        title: group.title
        trailing: group.title.length > 0 ? group.trailing : null
    }

    Item {
        objectName: "groupCard"
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 18
        }
        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
        }
    }
}
