// Rows built from a model with a divider above every row but the first. Rows keep their
// delegates when the model moves them (the model keys them by id); the divider follows
// the position. `row` is instantiated with the model's roles and `index`.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Repeater {
    id: rows

    property real inset: 0
    property Component row

    delegate: ColumnLayout {
        id: entry
        required property int index
        required property var model
        Layout.fillWidth: true
        spacing: 0

        RowDivider {
            objectName: "rowDivider"
            visible: entry.index > 0
            inset: rows.inset
            Layout.fillWidth: true
        }
        Loader {
            id: rowLoader
            Layout.fillWidth: true
            sourceComponent: rows.row
            readonly property var model: entry.model
            readonly property int index: entry.index
        }
    }
}
