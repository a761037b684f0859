// The card that closes an app's page: labelled facts in two columns, the labels against
// the values. Values can be selected and copied; the website is a link that opens only an
// http or https address.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Column {
    id: section

    property var rows: []           // AppPageModel.information
    property string appId
    property PelloModel pello

    spacing: 14

    SectionHeader {
        width: section.width
        title: L10n.t("app.section.information")
    }

    Item {
        objectName: "informationCard"
        width: section.width
        height: grid.implicitHeight + 40

        Surface {
            anchors.fill: parent
            cornerRadius: 20
        }
        GridLayout {
            id: grid
            objectName: "informationGrid"
            x: 20
            y: 20
            width: parent.width - 40
            columns: 2
            columnSpacing: 28
            rowSpacing: 12

            Repeater {
                model: section.rows
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: "informationLabel-" + index
                    Layout.row: index
                    Layout.column: 0
                    Layout.alignment: Qt.AlignRight | Qt.AlignTop
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: Theme.secondaryLabel
                    font: Typography.callout
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Repeater {
                model: section.rows
                delegate: Item {
                    id: cell
                    required property var modelData
                    required property int index
                    objectName: "informationValue-" + index
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                    // A website shows as a link only when it opens; otherwise as its text.
                    readonly property bool linked: modelData.website && modelData.linked
                    implicitWidth: linked ? link.implicitWidth : value.implicitWidth
                    implicitHeight: linked ? link.implicitHeight : value.implicitHeight

                    TextEdit {
                        id: value
                        objectName: cell.linked ? "" : "informationText"
                        visible: !cell.linked
                        width: cell.width
                        text: cell.linked ? "" : cell.modelData.value
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        color: Theme.label
                        selectionColor: Theme.accentFill
                        font: Typography.callout
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AbstractButton {
                        id: link
                        objectName: cell.modelData.website ? "websiteLink" : ""
                        visible: cell.linked
                        hoverEnabled: true
                        padding: 0
                        text: cell.linked ? cell.modelData.value : ""
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        background: null
                        contentItem: Text {
                            text: link.text
                            textFormat: Text.PlainText
                            color: Theme.accentText
                            font.family: Typography.callout.family
                            font.pixelSize: Typography.callout.pixelSize
                            font.underline: link.hovered
                        }
                        onClicked: section.pello.openWebsite(section.appId)
                        FocusRing {
                            shapeRadius: 4
                        }
                    }
                }
            }
        }
    }
}
