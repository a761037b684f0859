// The done step's picture: the animated mark with a check at its lower right and, while
// animations are on, twelve pieces of confetti bursting out from behind it along an ellipse.
import QtQuick
import Zembrot.Pello

Item {
    id: picture

    property bool animates: true

    readonly property alias appeared: entrance.appeared

    implicitWidth: 340
    implicitHeight: 190
    Accessible.ignored: true

    Appear {
        id: entrance
        animates: picture.animates
    }

    Repeater {
        // Without animations there is nothing to burst: no confetti at all.
        model: picture.animates ? 12 : 0
        Rectangle {
            id: piece
            required property int index
            readonly property var end: OnboardingGeometry.confetti(index, true)
            property real out: picture.appeared ? 1 : 0

            objectName: "confetti" + index
            width: 12
            height: 12
            radius: 3
            color: end.accent ? Theme.accent : Theme.markTop
            x: picture.width / 2 - 6 + end.x * out
            y: picture.height / 2 - 6 + end.y * out
            rotation: end.rotation * out
            opacity: 0.9 * (1 - out)
            antialiasing: true
            Behavior on out {
                SequentialAnimation {
                    PauseAnimation { duration: 250 }
                    NumberAnimation { duration: 1100; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    Shadow {
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: 9 * 120 / 32
        blur: 24
        offsetY: 10
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
        scale: mark.scale
    }
    AnimatedMark {
        id: mark
        anchors.centerIn: parent
        size: 120
        appeared: picture.appeared
        animates: picture.animates
    }
    Item {
        id: check
        objectName: "doneCheck"
        width: 38
        height: 38
        x: picture.width / 2 - 19 + 52
        y: picture.height / 2 - 19 + 52
        scale: picture.appeared ? 1 : 0
        Behavior on scale {
            enabled: picture.animates
            SequentialAnimation {
                PauseAnimation { duration: 550 }
                NumberAnimation { duration: Design.springDuration(0.5, 0.5); easing: Design.springCurve(0.5, 0.5) }
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: width / 2
            color: Theme.canvas
        }
        PaletteSymbol {
            anchors.fill: parent
            name: "checkmark.circle.fill"
            pixelSize: 38
            primary: "white"
            secondary: Theme.green
        }
    }
}
