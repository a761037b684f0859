// A row of a settings form's card, padded, with a divider above it when it isn't the
// card's first row.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: row

    property bool divided: true
    default property alias content: body.data

    Layout.fillWidth: true
    spacing: 0

    RowDivider {
        visible: row.divided
        Layout.fillWidth: true
        inset: 14
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 0
    }
}
