// The sidebar's foot line: a small spinner while checking, else the symbol of why the last
// check failed, with the line's text; no line at all otherwise.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: status

    // {kind: "none", "checking" or "failed", symbol, text}
    property var line: ({ kind: "none" })

    readonly property bool shown: line.kind !== "none"

    objectName: "sidebarStatus"
    visible: shown
    implicitHeight: shown ? content.implicitHeight + 20 : 0

    Accessible.role: Accessible.StaticText
    Accessible.name: line.text ?? ""

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Item {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true

            Spinner {
                objectName: "footSpinner"
                anchors.centerIn: parent
                width: 12
                height: 12
                visible: status.line.kind === "checking"
                running: visible
            }
            SymbolGlyph {
                anchors.centerIn: parent
                visible: status.line.kind === "failed"
                name: status.line.symbol ?? ""
                pixelSize: 13
                color: Theme.secondaryLabel
            }
        }
        Text {
            Layout.fillWidth: true
            text: status.line.text ?? ""
            elide: Text.ElideRight
            color: Theme.secondaryLabel
            font: Typography.caption
            Accessible.ignored: true
        }
    }
}
