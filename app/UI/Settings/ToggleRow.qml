// One row of a settings form: a title, an optional secondary detail below it, an optional
// note under that (why the switch can't be used; it stays legible on a disabled row), and a
// switch that shows `value`. A switch the user flips drops its binding, so after reporting the
// flip the row binds it to `value` again: a write the engine refused snaps back even when
// the stored value never changed.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

FormRow {
    id: row

    property string title
    property string detail
    property string note
    property bool value
    // What assistive technology reads after the title; the detail and the note unless told
    // otherwise.
    property string spokenDetail: note.length > 0 ? detail + "\n" + note : detail
    readonly property alias toggle: toggle

    signal toggled(bool checked)

    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                opacity: row.enabled ? 1 : 0.5
                text: row.title
                wrapMode: Text.Wrap
                color: Theme.label
                font: Typography.body
            }
            Text {
                Layout.fillWidth: true
                opacity: row.enabled ? 1 : 0.5
                visible: row.detail.length > 0
                text: row.detail
                wrapMode: Text.Wrap
                color: Theme.secondaryLabel
                font: Typography.caption
            }
            Text {
                objectName: row.objectName.length > 0 ? row.objectName + "Note" : ""
                Layout.fillWidth: true
                visible: row.note.length > 0
                text: row.note
                wrapMode: Text.Wrap
                color: Theme.secondaryLabel
                font: Typography.caption
            }
        }
        SettingsSwitch {
            id: toggle
            objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
            Layout.alignment: Qt.AlignVCenter
            checked: row.value
            Accessible.name: row.title
            Accessible.description: row.spokenDetail
            onToggled: {
                row.toggled(checked)
                checked = Qt.binding(() => row.value)
            }
        }
    }
}
