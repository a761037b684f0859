// A card with a row of short facts about an app (its category, the version that matters,
// the download's size and who makes it), each a caption over a symbol and a value, the
// facts sharing the width between thin rules.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: strip

    property var facts: []          // AppPageModel.facts
    property string accent

    readonly property color symbolColour: Cards.paletteSymbol(accent, Theme.dark)

    implicitHeight: row.implicitHeight + 32

    Surface {
        anchors.fill: parent
        cornerRadius: 20
    }

    RowLayout {
        id: row
        objectName: "factsRow"
        x: 0
        y: 16
        width: strip.width
        spacing: 0

        Repeater {
            model: strip.facts
            delegate: RowLayout {
                id: cell
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 0

                Rectangle {
                    objectName: "factDivider"
                    visible: cell.index > 0
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    color: Theme.cardStroke
                }
                Item {
                    id: fact
                    objectName: "fact"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: column.implicitHeight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: cell.modelData.spoken

                    Column {
                        id: column
                        readonly property real room: Math.max(0, fact.width - 16)
                        x: 8
                        width: room
                        spacing: 6

                        Text {
                            objectName: "factTitle"
                            width: column.room
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.secondaryLabel
                            font.family: Typography.family
                            // 10.5 rounded: a pixel size is whole.
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.8
                            font.capitalization: Font.AllUppercase
                            Accessible.ignored: true
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 6
                            SymbolGlyph {
                                id: glyph
                                anchors.verticalCenter: parent.verticalCenter
                                name: cell.modelData.symbol
                                pixelSize: 14
                                color: strip.symbolColour
                            }
                            Text {
                                objectName: "factValue"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, Math.max(0, column.room - glyph.width - 6))
                                height: contentHeight
                                text: cell.modelData.value
                                textFormat: Text.PlainText
                                color: Theme.label
                                // The text face, its digits all of one width.
                                font: Typography.figures(16, Font.DemiBold)
                                // One line, shrinking to 70 % before it is cut.
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 12
                                elide: Text.ElideRight
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }
}
