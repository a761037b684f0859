// The done step's summary of what was set up: one row per item, highlighted with a check
// when in effect, muted with a dash when not; a long row wraps, its symbols on its first
// line. Once the card has appeared its rows slide up
// one after another; a row that comes or changes later simply stands in its place. To
// assistive technology the card is one element that reads its rows.
import QtQuick
import Zembrot.Pello

Item {
    id: checklist

    property DoneChecklistModel items: null
    property bool animates: true

    readonly property alias appeared: entrance.appeared
    readonly property alias rows: rowRepeater

    objectName: "doneChecklist"
    width: 340
    implicitWidth: 340
    implicitHeight: column.implicitHeight + 28

    Accessible.role: Accessible.List
    Accessible.name: items ? items.summary : ""

    Appear {
        id: entrance
        animates: checklist.animates
    }

    FontMetrics {
        id: firstLine
        font: Typography.callout
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        // Opaque: its words stand on the card's own colour, whatever glow is behind it.
        color: Qt.tint(Theme.canvas, Theme.cardFill)
        border.width: 0.5
        border.color: Theme.cardStroke
    }
    Column {
        id: column
        x: 18
        y: 14
        width: parent.width - 36
        spacing: 9
        Repeater {
            id: rowRepeater
            model: checklist.items
            Item {
                id: row

                required property int index
                required property string symbol
                required property string text
                required property bool on
                // When this row starts its entrance after the card appeared, in ms.
                readonly property int entranceDelay: 500 + 100 * index
                property real lift: checklist.appeared ? 0 : 8

                objectName: "checklistRow" + index
                width: column.width
                height: label.implicitHeight
                opacity: checklist.appeared ? 1 : 0
                transform: Translate { y: row.lift }
                Accessible.ignored: true

                Connections {
                    target: checklist
                    // The entrance plays when the card appears, never for a row made after.
                    function onAppearedChanged() {
                        if (!checklist.appeared || !checklist.animates) return
                        row.opacity = 0
                        row.lift = 8
                        entering.start()
                    }
                }
                SequentialAnimation {
                    id: entering
                    PauseAnimation { duration: row.entranceDelay }
                    ParallelAnimation {
                        NumberAnimation {
                            target: row; property: "opacity"; to: 1
                            duration: Design.springDuration(0.45, 0.8); easing: Design.springCurve(0.45, 0.8)
                        }
                        NumberAnimation {
                            target: row; property: "lift"; to: 0
                            duration: Design.springDuration(0.45, 0.8); easing: Design.springCurve(0.45, 0.8)
                        }
                    }
                }

                SymbolGlyph {
                    y: (firstLine.height - height) / 2
                    x: (20 - width) / 2
                    name: row.symbol
                    pixelSize: 14
                    color: row.on ? Theme.accent : Theme.tertiaryLabel
                }
                Text {
                    id: label
                    objectName: "checklistLabel"
                    x: 20 + 10
                    width: parent.width - x - 16 - 10 - mark.width
                    textFormat: Text.PlainText
                    text: row.text
                    color: row.on ? Theme.label : Theme.secondaryLabel
                    font: Typography.callout
                    wrapMode: Text.Wrap
                }
                SymbolGlyph {
                    id: mark
                    y: (firstLine.height - height) / 2
                    anchors.right: parent.right
                    name: row.on ? "checkmark.circle.fill" : "minus.circle"
                    pixelSize: 14
                    color: row.on ? Theme.green : Theme.tertiaryLabel
                }
            }
        }
    }
}
