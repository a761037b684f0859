// One screenshot as large as the page allows, over a dimmed backdrop, with previous, next
// and close buttons and the arrow and Escape keys. It only asks the page to show another
// index or to close (-1); stepping stops at both ends and never moves the gallery.
import QtQuick
import Zembrot.Pello

Item {
    id: viewer

    property var screenshots: []    // AppPageModel.screenshots
    property int index: -1

    readonly property int count: screenshots.length
    // Within the list whatever the index says, so a list that shrank shows its last.
    readonly property int shown: AppPageRules.viewerIndex(index, count)
    readonly property var shot: shown >= 0 ? screenshots[shown] : ({})
    // The picture in front, the one being shown.
    readonly property Item picture: frame.front === 0 ? first : second

    signal show(int index)

    function step(by) {
        const target = shown + by
        if (shown >= 0 && target >= 0 && target < count)
            show(target)
    }

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: shot.label ?? ""
    // Key presses reach the viewer at once; the arrows and Escape never fall through to the
    // page, even at the ends.
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
    Keys.onEscapePressed: (event) => { event.accepted = true; viewer.show(-1) }
    Keys.onLeftPressed: (event) => { event.accepted = true; viewer.step(-1) }
    Keys.onRightPressed: (event) => { event.accepted = true; viewer.step(1) }

    // The translucent material has no counterpart without shader effects, which the
    // software renderer skips: a see-through fill of the page's colour under the dimming.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.canvas.r, Theme.canvas.g, Theme.canvas.b, 0.9)
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    MouseArea {
        objectName: "viewerBackdrop"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        Accessible.ignored: true
        onClicked: viewer.show(-1)
        // The wheel stays with the viewer, so the page under it doesn't scroll.
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Item {
            id: frame
            objectName: "viewerFrame"
            readonly property size size: AppPageRules.viewerFrame(viewer.width, viewer.height,
                                                                  viewer.shot.width ?? 0, viewer.shot.height ?? 0)
            anchors.horizontalCenter: parent.horizontalCenter
            width: size.width
            height: size.height

            // Two pictures take turns, so the old one fades out as the new one fades in.
            property int front: 0
            property int frontShows: -1
            function present() {
                if (viewer.shown !== frontShows) {
                    front = 1 - front
                    frontShows = viewer.shown
                }
                (front === 0 ? first : second).shot = viewer.shot
            }
            Component.onCompleted: present()
            Connections {
                target: viewer
                function onShotChanged() { frame.present() }
            }
            ViewerPicture {
                id: first
                objectName: "viewerPicture0"
                anchors.centerIn: parent
                front: frame.front === 0
                room: Qt.size(viewer.width, viewer.height)
            }
            ViewerPicture {
                id: second
                objectName: "viewerPicture1"
                anchors.centerIn: parent
                front: frame.front === 1
                room: Qt.size(viewer.width, viewer.height)
            }
        }
        Text {
            objectName: "viewerCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: viewer.shot.hasAlt === true
            width: Math.min(640, implicitWidth, viewer.width - 48)
            text: viewer.shot.alt ?? ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            // The label colour reads on the dimmed page in either theme; white would not on a
            // light one.
            color: Theme.label
            font: Typography.callout
            Accessible.ignored: true
        }
    }

    ViewerButton {
        objectName: "viewerPrevious"
        x: 28
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.left"
        text: L10n.t("a11y.previousScreenshot")
        enabled: viewer.shown > 0
        opacity: enabled ? 1 : 0
        onClicked: viewer.step(-1)
    }
    ViewerButton {
        objectName: "viewerNext"
        x: viewer.width - 28 - width
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.right"
        text: L10n.t("a11y.nextScreenshot")
        enabled: viewer.shown >= 0 && viewer.shown < viewer.count - 1
        opacity: enabled ? 1 : 0
        onClicked: viewer.step(1)
    }
    ViewerButton {
        objectName: "viewerClose"
        x: viewer.width - 24 - width
        y: 24
        symbol: "xmark"
        text: L10n.t("action.close")
        onClicked: viewer.show(-1)
    }
}
