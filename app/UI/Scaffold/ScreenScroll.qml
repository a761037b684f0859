// A list screen's page: a vertically scrolling centred column of at most `maxWidth`
// (its side margins included) over the tinted backdrop, the header above the content.
// Children go into the content column.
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
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - topPadding
        const bottom = item.mapToItem(flickable.contentItem, 0, item.height).y + topPadding
        const last = Math.max(0, flickable.contentHeight - flickable.height)
        let to = flickable.contentY
        if (bottom > to + flickable.height)
            to = bottom - flickable.height
        if (top < to)
            to = top
        flickable.cancelFlick()
        flickable.contentY = Math.max(0, Math.min(last, to))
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
