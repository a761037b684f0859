// An app with an update to download: its icon, name and the release's version and size
// (or what runs, or its last error), its action, and the release notes under it, folded
// to two lines with More when they run longer. A tap elsewhere opens the app's page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

HoverRow {
    id: row

    property var app: ({})
    property PelloModel pello
    property bool expanded: false

    readonly property string notes: app.notes ?? ""

    objectName: "availableRow-" + (app.id ?? "")
    action: () => { row.pello.path = [row.app.id] }
    Accessible.role: Accessible.Button
    Accessible.name: app.name ?? ""
    Accessible.description: app.updatesSubtitle ?? ""
    Accessible.onPressAction: row.action()

    ColumnLayout {
        width: parent.width
        spacing: 8

        UpdateRowLine {
            Layout.fillWidth: true
            app: row.app
            pello: row.pello
            subtitle: row.app.updatesSubtitle ?? ""
        }

        ColumnLayout {
            objectName: "releaseNotes"
            visible: row.notes !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 58
            spacing: 4

            FontMetrics {
                id: metrics
                font: Typography.callout
            }
            // The notes as written, selectable once unfolded; folded, two lines of them that end
            // in an ellipsis, which a text editor can't draw, so a plain text shows them then.
            Item {
                id: fold
                objectName: "notesFold"
                Layout.fillWidth: true
                readonly property real twoLines: Math.ceil(2 * metrics.lineSpacing)
                implicitHeight: row.expanded ? notesText.implicitHeight
                                             : Math.min(notesText.implicitHeight, twoLines)
                clip: true
                Behavior on implicitHeight {
                    enabled: !Appearance.reduceMotion
                    NumberAnimation {
                        duration: Design.springDuration(0.3, 1.0)
                        easing: Design.springCurve(0.3, 1.0)
                    }
                }

                Text {
                    id: foldedText
                    objectName: "notesFolded"
                    visible: !row.expanded
                    width: fold.width
                    text: row.notes
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.label
                    opacity: 0.85
                    font: Typography.callout
                    // Read whole, as the unfolded notes are.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.notes
                }
                TextEdit {
                    id: notesText
                    objectName: "notesText"
                    visible: row.expanded
                    width: fold.width
                    text: row.notes
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.label
                    opacity: 0.85
                    selectionColor: Theme.accentFill
                    font: Typography.callout
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            AbstractButton {
                id: more
                objectName: "notesMore"
                visible: row.app.notesFold === true
                padding: 0
                text: L10n.t(row.expanded ? "action.less" : "action.more")
                contentItem: Text {
                    text: more.text
                    color: Theme.accentText
                    font.family: Typography.callout.family
                    font.pixelSize: Typography.callout.pixelSize
                    font.weight: Font.Medium
                }
                background: null
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: row.expanded = !row.expanded
                FocusRing {
                    shapeRadius: 4
                }
            }
        }
    }
}
