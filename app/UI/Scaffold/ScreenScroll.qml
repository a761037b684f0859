// A list screen's page: a vertically scrolling centred column of at most `maxWidth`
// (its side margins included) over the tinted backdrop, the header above the content.
// Children go into the content column. A control of the page that takes the focus (the
// keyboard's Tab) scrolls into view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: page

    property real maxWidth: Theme.column
    property real spacing: 0
    // Space above the header.
    property real topPadding: 8
    property Component header
    default property alias content: contentColumn.data
    readonly property alias flickable: flickable
    readonly property alias column: columnFrame
    readonly property alias headerItem: headerLoader

    // Scrolls the least that shows `item` whole (or its top, when it is taller than the
    // view), keeping the page's top padding above it.
    function reveal(item) {
        follower.reveal(item)
    }

    FollowsFocus {
        id: follower
        flickable: flickable
        margin: page.topPadding
    }

    ScreenBackdrop {
        anchors.fill: parent
        tint: Theme.accent
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.y + stack.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Item {
            id: columnFrame
            objectName: "screenColumn"
            width: Math.min(flickable.width, page.maxWidth)
            x: (flickable.width - width) / 2
            height: flickable.contentHeight

            ColumnLayout {
                id: stack
                x: Theme.margin
                y: page.topPadding
                width: columnFrame.width - 2 * Theme.margin
                spacing: page.spacing

                Loader {
                    id: headerLoader
                    objectName: "screenHeader"
                    Layout.fillWidth: true
                    sourceComponent: page.header
                    visible: page.header !== null
                }
                ColumnLayout {
                    id: contentColumn
                    objectName: "screenContent"
                    Layout.fillWidth: true
                    spacing: 0
                }
            }
        }
    }
}
