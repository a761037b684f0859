// A card's rounded outline as a Shape: filled, optionally washed with a radial gradient of
// the accent from near its top leading corner, and stroked inside; nothing is clipped.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Shape {
    id: shape

    property real radius: 22
    property color fill: Theme.cardFill
    property color wash: "transparent"  // the accent; its wash fades from `washStrength` to 0
    property real washStrength: 0.16
    // The wash's centre as a fraction of the size, and how far it reaches.
    property point washCentre: Qt.point(0.08, 0.2)
    property real washRadius: 240
    property color stroke: Theme.cardStroke
    property real strokeWidth: 0.5
    property var dashPattern: []

    readonly property string outline: {
        const w = width, h = height, r = Math.min(radius, w / 2, h / 2), i = strokeWidth / 2
        return `M ${r} ${i} H ${w - r} A ${r - i} ${r - i} 0 0 1 ${w - i} ${r} V ${h - r} `
            + `A ${r - i} ${r - i} 0 0 1 ${w - r} ${h - i} H ${r} A ${r - i} ${r - i} 0 0 1 ${i} ${h - r} `
            + `V ${r} A ${r - i} ${r - i} 0 0 1 ${r} ${i} Z`
    }

    ShapePath {
        fillColor: shape.fill
        strokeColor: "transparent"
        PathSvg { path: shape.outline }
    }
    ShapePath {
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: shape.washCentre.x * shape.width
            centerY: shape.washCentre.y * shape.height
            centerRadius: shape.washRadius
            focalX: centerX
            focalY: centerY
            focalRadius: 0
            GradientStop { position: 0; color: Qt.rgba(shape.wash.r, shape.wash.g, shape.wash.b, shape.washStrength * shape.wash.a) }
            GradientStop { position: 1; color: Qt.rgba(shape.wash.r, shape.wash.g, shape.wash.b, 0) }
        }
        PathSvg { path: shape.outline }
    }
    ShapePath {
        fillColor: "transparent"
        strokeColor: shape.stroke
        strokeWidth: shape.strokeWidth
        strokeStyle: shape.dashPattern.length > 0 ? ShapePath.DashLine : ShapePath.SolidLine
        dashPattern: shape.dashPattern.length > 0 ? shape.dashPattern : [4, 2]
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        PathSvg { path: shape.outline }
    }
}
