// The layout every first-run step shares, top to bottom: room above, the picture at its
// step's height (hidden from accessibility), the title as a heading, the detail, and the
// actions, whose area keeps at least 120 of height so a pill showing up below a button
// only grows it downwards; then room below. In a window too short for all of it the step
// scrolls, cut off above the footer, rather than running under it, with a scroll bar that
// stays in sight so that the user can tell there is more.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: layout

    property string title
    property string detail
    property real titleSize: 30
    property real illustrationHeight: 0
    property alias illustration: illustrationSlot.sourceComponent
    property alias illustrationItem: illustrationSlot.item
    default property alias actions: actionStack.data

    Flickable {
        id: scroller
        objectName: "stepScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        interactive: contentHeight > height
        // Only while it scrolls: a picture may reach past its frame (the confetti does).
        clip: interactive
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "stepScrollBar"
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            x: 48
            width: scroller.width - 96
            height: scroller.contentHeight
            spacing: 0

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 24
            }
            Loader {
                id: illustrationSlot
                objectName: "stepIllustration"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: layout.illustrationHeight
                Layout.minimumHeight: layout.illustrationHeight
                Layout.maximumHeight: layout.illustrationHeight
                Layout.preferredWidth: item ? item.implicitWidth : 0
                Accessible.ignored: true
            }
            Text {
                objectName: "stepTitle"
                Layout.fillWidth: true
                Layout.topMargin: 30
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: layout.title
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: layout.titleSize
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "stepDetail"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                Layout.maximumWidth: 520
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: layout.detail
                color: Theme.secondaryLabel
                font: Typography.title3
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                Layout.fillWidth: true
                Layout.topMargin: 30
                Layout.minimumHeight: 120
                Layout.preferredHeight: Math.max(120, actionStack.implicitHeight)
                Column {
                    id: actionStack
                    objectName: "stepActions"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    spacing: 14
                }
            }
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 12
            }
        }
    }
}
