// The move step's picture: the maker's mark, a dashed arrow and the Applications folder in
// a row. The mark glides towards the folder, shrinking and fading while the folder swells,
// then jumps back: every 2.9 s at rest, every 1.3 s while the move runs. Still when
// animations are off.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: picture

    property Onboarding onboarding
    property bool moving: false
    // The folder's image; empty draws no folder.
    property string folder
    property bool animates: true

    readonly property alias appeared: entrance.appeared
    readonly property alias glide: loop.glide
    // 0 at rest, 1 at the end of a glide.
    property real progress: 0

    objectName: "moveIllustration"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.ignored: true

    Appear {
        id: entrance
        animates: picture.animates
    }
    GlideLoop {
        id: loop
        onboarding: picture.onboarding
        moving: picture.moving
        animates: picture.animates
        onGlideChanged: {
            // Out with an ease-in; back at once.
            if (glide) {
                gliding.restart()
            } else {
                gliding.stop()
                picture.progress = 0
            }
        }
    }
    NumberAnimation {
        id: gliding
        target: picture
        property: "progress"
        to: 1
        duration: 900
        easing.type: Easing.InQuad
    }

    Row {
        id: row
        anchors.centerIn: parent
        scale: picture.appeared ? 1 : 0.92
        opacity: picture.appeared ? 1 : 0
        Behavior on scale {
            enabled: picture.animates
            NumberAnimation { duration: Design.springDuration(0.6, 0.8); easing: Design.springCurve(0.6, 0.8) }
        }
        Behavior on opacity {
            enabled: picture.animates
            NumberAnimation { duration: Design.springDuration(0.6, 0.8); easing: Design.springCurve(0.6, 0.8) }
        }

        Item {
            id: mark
            objectName: "moveMark"
            anchors.verticalCenter: parent.verticalCenter
            width: 96
            height: 96
            z: 1
            transform: Translate { x: 200 * picture.progress; y: 4 * picture.progress }
            scale: 1 - 0.55 * picture.progress
            opacity: 1 - picture.progress
            Shadow {
                anchors.fill: parent
                radius: 9 * 96 / 32
                blur: 14
                offsetY: 6
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
            }
            ZembrotMark {
                anchors.fill: parent
                size: 96
            }
        }
        MoveArrow {
            anchors.verticalCenter: parent.verticalCenter
        }
        Image {
            id: folderImage
            objectName: "moveFolder"
            anchors.verticalCenter: parent.verticalCenter
            width: 120
            height: 120
            source: picture.folder
            sourceSize: Qt.size(240, 240)
            smooth: true
            scale: 1 + 0.06 * picture.progress
        }
    }
}
