// One screenshot in the viewer: the whole picture in the largest frame of its shape that
// the viewer has room for, on rounded corners with a deep shadow, a spinner until it has
// loaded. Fades in as it comes to the front and out as it leaves.
import QtQuick
import Zembrot.Pello

Item {
    id: picture

    property var shot: ({})         // one of AppPageModel.screenshots
    property bool front: false
    property size room              // the viewer's size

    readonly property size frame: AppPageRules.viewerFrame(room.width, room.height,
                                                           shot.width ?? 0, shot.height ?? 0)
    readonly property alias image: image

    width: frame.width
    height: frame.height
    opacity: front ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 180; easing: Design.easeOut() } }

    Accessible.role: Accessible.Graphic
    Accessible.name: shot.label ?? ""
    Accessible.ignored: !front

    Shadow {
        anchors.fill: parent
        radius: 12
        blur: 30
        offsetY: 16
        color: Qt.rgba(0, 0, 0, 0.4)
        opacity: image.shown
    }
    // Stays while there is no picture: none yet, an address that isn't one, or a load
    // that failed.
    Spinner {
        objectName: "viewerSpinner"
        anchors.centerIn: parent
        width: 20
        height: 20
        color: Qt.rgba(1, 1, 1, 0.85)
        visible: !image.ready
    }
    RemoteImage {
        id: image
        anchors.fill: parent
        url: Icons.address(picture.shot.url ?? "")
        fillMode: RemoteImage.Fit
        cornerRadius: 12
    }
}
