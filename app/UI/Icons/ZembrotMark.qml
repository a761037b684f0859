// The maker's mark, drawn at any size on a 32-unit grid: three white rounded squares that
// step down to the right, bare or on their gradient tile. Bare, it needs a dark or coloured
// background. Decorative: hidden from accessibility.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: mark

    property real size: 32
    property bool tile: true
    // Without its squares it is the tile alone, for a mark that draws them itself.
    property bool squares: true

    readonly property real unit: size / 32

    width: size
    height: size
    Accessible.ignored: true

    Shape {
        id: tileShape
        objectName: "tile"
        visible: mark.tile
        anchors.fill: parent
        // Shapes draw without antialiasing unless multisampled.
        layer.enabled: visible
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            readonly property real r: 9 * mark.unit
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: mark.size; y2: mark.size
                GradientStop { position: 0; color: Theme.markTop }
                GradientStop { position: 1; color: Theme.markBottom }
            }
            startX: r; startY: 0
            PathLine { x: tileShape.width - 9 * mark.unit; y: 0 }
            PathArc { x: mark.size; y: 9 * mark.unit; radiusX: 9 * mark.unit; radiusY: 9 * mark.unit }
            PathLine { x: mark.size; y: mark.size - 9 * mark.unit }
            PathArc { x: mark.size - 9 * mark.unit; y: mark.size; radiusX: 9 * mark.unit; radiusY: 9 * mark.unit }
            PathLine { x: 9 * mark.unit; y: mark.size }
            PathArc { x: 0; y: mark.size - 9 * mark.unit; radiusX: 9 * mark.unit; radiusY: 9 * mark.unit }
            PathLine { x: 0; y: 9 * mark.unit }
            PathArc { x: 9 * mark.unit; y: 0; radiusX: 9 * mark.unit; radiusY: 9 * mark.unit }
        }
    }
    // A sheen from the top to the middle.
    Rectangle {
        visible: mark.tile
        anchors.fill: parent
        radius: 9 * mark.unit
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.16) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
    Repeater {
        model: [{ at: 8, alpha: 0.45 }, { at: 10.5, alpha: 0.7 }, { at: 13, alpha: 1.0 }]
        Rectangle {
            required property var modelData
            required property int index
            objectName: "square" + index
            visible: mark.squares
            x: modelData.at * mark.unit
            y: modelData.at * mark.unit
            width: 11 * mark.unit
            height: 11 * mark.unit
            radius: 3 * mark.unit
            color: Qt.rgba(1, 1, 1, modelData.alpha)
            antialiasing: true
        }
    }
}
