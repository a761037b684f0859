// The layout every first-run step shares, top to bottom: room above, the picture at its
// step's height (hidden from accessibility), the title as a heading, the detail, and the
// actions, whose area keeps at least 120 of height so a pill showing up below a button
// only grows it downwards; then room below. The actions never leave the window: in a
// window too short for all of it the actions' spare room goes first, then the picture is
// drawn smaller (down to half), and last the picture, title and detail scroll above the
// actions, cut off there, with a scroll bar that stays in sight so that the user can tell
// there is more.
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

    // The smallest share of its own height the picture is drawn at before the step scrolls.
    readonly property real pictureFloor: 0.5
    // Everything but the picture and the room kept for the actions.
    readonly property real textHeight: 30 + titleText.implicitHeight + 10 + detailText.implicitHeight
    readonly property real fixedHeight: 24 + 12 + 30 + textHeight
    // The actions' room keeps its 120 while the whole picture fits too; in a shorter window
    // that empty room goes first.
    readonly property real actionsHeight: Math.max(actionStack.implicitHeight,
                                                   Math.min(120, height - fixedHeight
                                                                 - illustrationHeight))
    // What the picture is drawn in: its own height where its content is shorter than the
    // step's height (the place choice), else the step's height.
    readonly property real pictureHeight: illustrationSlot.item && illustrationSlot.item.implicitHeight > 0
                                          ? Math.min(illustrationSlot.item.implicitHeight,
                                                     illustrationHeight)
                                          : illustrationHeight
    // The room left for the picture once everything else has its height.
    readonly property real pictureRoom: height - fixedHeight - actionsHeight
    readonly property real pictureSlotHeight: Math.max(pictureFloor * pictureHeight,
                                                       Math.min(illustrationHeight, pictureRoom))
    readonly property real pictureScale: pictureHeight > 0
                                         ? Math.min(1, pictureSlotHeight / pictureHeight) : 1

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 24
        }
        Flickable {
            id: scroller
            objectName: "stepScroller"
            Layout.fillWidth: true
            // Filling, so that the column may give it less than its content; never more.
            Layout.fillHeight: true
            Layout.preferredHeight: upper.implicitHeight
            Layout.maximumHeight: upper.implicitHeight
            Layout.minimumHeight: 0
            contentWidth: width
            contentHeight: upper.implicitHeight
            interactive: contentHeight > height + 0.5
            // Only while it scrolls: a picture may reach past its frame (the confetti does).
            clip: interactive
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "stepScrollBar"
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            FollowsFocus {
                flickable: scroller
            }

            ColumnLayout {
                id: upper
                x: 48
                width: scroller.width - 96
                spacing: 0

                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredHeight: layout.pictureSlotHeight
                    Layout.preferredWidth: illustrationSlot.width * layout.pictureScale
                    Loader {
                        id: illustrationSlot
                        objectName: "stepIllustration"
                        anchors.centerIn: parent
                        width: item ? item.implicitWidth : 0
                        height: Math.max(layout.pictureSlotHeight, layout.pictureHeight)
                        scale: layout.pictureScale
                        Accessible.ignored: true
                    }
                }
                Text {
                    id: titleText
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
                    id: detailText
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
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            Layout.topMargin: 30
            Layout.minimumHeight: layout.actionsHeight
            Layout.preferredHeight: layout.actionsHeight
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
