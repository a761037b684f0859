// The softly tinted background behind a page: the canvas, a wash of the tint from above
// the top left and a faint wash of the mark's colour from the right edge.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Rectangle {
    id: backdrop

    property color tint: Theme.accent

    color: Theme.canvas
    enabled: false
    Accessible.ignored: true

    component Glow: Shape {
        id: glow
        property color colour
        property real unitX
        property real unitY
        property real reach
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.unitX * glow.width
                centerY: glow.unitY * glow.height
                centerRadius: glow.reach
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: glow.colour }
                GradientStop { position: 1; color: Qt.rgba(glow.colour.r, glow.colour.g, glow.colour.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: glow.width; y: 0 }
            PathLine { x: glow.width; y: glow.height }
            PathLine { x: 0; y: glow.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Glow {
        colour: Qt.rgba(backdrop.tint.r, backdrop.tint.g, backdrop.tint.b, 0.1)
        unitX: 0.15; unitY: -0.1; reach: 640
    }
    Glow {
        colour: Qt.rgba(Theme.markTop.r, Theme.markTop.g, Theme.markTop.b, 0.05)
        unitX: 1.0; unitY: 0.05; reach: 540
    }
}
