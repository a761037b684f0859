// What a page shows in place of content that isn't there: a large quiet symbol over a
// title, an optional description and the caller's actions, centred in the space given.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: unavailable

    property string symbol          // a design symbol name
    property string title
    property string description
    property Component actions

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(unavailable.width - 48, 420)
        spacing: 10

        SymbolGlyph {
            objectName: "unavailableSymbol"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 4
            name: unavailable.symbol
            pixelSize: 52
            color: Theme.tertiaryLabel
        }
        Text {
            objectName: "unavailableTitle"
            Layout.fillWidth: true
            text: unavailable.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.label
            font.family: Typography.family
            font.pixelSize: Typography.title2.pixelSize
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "unavailableDescription"
            Layout.fillWidth: true
            visible: unavailable.description.length > 0
            text: unavailable.description
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.body
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            objectName: "unavailableActions"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            sourceComponent: unavailable.actions
        }
    }
}
