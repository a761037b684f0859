// The move picture's arrow: a dashed shaft with an open chevron head, 110 × 20 with 18 of
// room either side. Qt's dash lengths are in units of the line width: 2 on and 7 off at a
// width of 2.5 are 0.8 and 2.8. Shapes are not mirrored right to left.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: arrow

    implicitWidth: 110 + 2 * 18
    implicitHeight: 20
    Accessible.ignored: true

    Shape {
        id: shape
        objectName: "moveArrow"
        x: 18
        width: 110
        height: 20
        // Shapes draw without antialiasing unless multisampled.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            fillColor: "transparent"
            strokeColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
            strokeWidth: 2.5
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            strokeStyle: ShapePath.DashLine
            dashPattern: [0.8, 2.8]
            dashOffset: 0

            startX: 0; startY: shape.height / 2
            PathLine { x: shape.width; y: shape.height / 2 }
            PathMove { x: shape.width - 9; y: shape.height / 2 - 8 }
            PathLine { x: shape.width; y: shape.height / 2 }
            PathLine { x: shape.width - 9; y: shape.height / 2 + 8 }
        }
    }
}
