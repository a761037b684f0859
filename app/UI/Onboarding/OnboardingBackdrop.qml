// Behind the whole first run: the window's background with two soft glows, one of the
// accent at the top and one of the mark's colour at the bottom, that drift apart as the
// flow goes on (over all six steps, so a step's glows sit in one place whichever steps the
// flow shows). The drift takes 0.8 s, with reduced motion too: it is slow and small.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: backdrop

    property string step: "welcome"

    property real t: OnboardingGeometry.backdropT(step)
    readonly property var glows: OnboardingGeometry.glows(t)

    Accessible.ignored: true
    Behavior on t {
        NumberAnimation { duration: 800; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    Glow {
        centerX: backdrop.glows.upperX * backdrop.width
        centerY: backdrop.glows.upperY * backdrop.height
        radius: 560
        tone: Theme.accent
        strength: 0.17
    }
    Glow {
        centerX: backdrop.glows.lowerX * backdrop.width
        centerY: backdrop.glows.lowerY * backdrop.height
        radius: 480
        tone: Theme.markTop
        strength: 0.09
    }

    component Glow: Shape {
        id: glow

        property real centerX
        property real centerY
        property real radius
        property color tone
        property real strength

        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.centerX
                centerY: glow.centerY
                centerRadius: glow.radius
                focalX: glow.centerX
                focalY: glow.centerY
                focalRadius: 0
                GradientStop { position: 0; color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, glow.strength) }
                GradientStop { position: 1; color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: glow.width; y: 0 }
            PathLine { x: glow.width; y: glow.height }
            PathLine { x: 0; y: glow.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
