// A soft many-coloured backdrop from one accent: a diagonal blend through three of its
// colours with a glow from the top trailing and the bottom leading corner.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: aurora

    property string accent: Design.brand
    property string style: "vivid"      // "vivid" or "wash"

    readonly property var colors: Backdrops.auroraColors(accent, style, Theme.dark)

    enabled: false
    Accessible.ignored: true

    function clear(c) { return Qt.rgba(c.r, c.g, c.b, 0) }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: aurora.width / 2; y2: aurora.height
                GradientStop { position: 0; color: aurora.colors[0] }
                GradientStop { position: 0.5; color: aurora.colors[4] }
                GradientStop { position: 1; color: aurora.colors[7] }
            }
            startX: 0; startY: 0
            PathLine { x: aurora.width; y: 0 }
            PathLine { x: aurora.width; y: aurora.height }
            PathLine { x: 0; y: aurora.height }
            PathLine { x: 0; y: 0 }
        }
    }

    component Glow: Shape {
        id: glow
        property color colour
        property real centreX
        property real centreY
        property real reach
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.centreX; centerY: glow.centreY
                focalX: glow.centreX; focalY: glow.centreY
                centerRadius: glow.reach
                GradientStop { position: 0; color: glow.colour }
                GradientStop { position: 1; color: aurora.clear(glow.colour) }
            }
            startX: 0; startY: 0
            PathLine { x: glow.width; y: 0 }
            PathLine { x: glow.width; y: glow.height }
            PathLine { x: 0; y: glow.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Glow { colour: aurora.colors[2]; centreX: aurora.width; centreY: 0; reach: 520 }
    Glow { colour: aurora.colors[6]; centreX: 0; centreY: aurora.height; reach: 420 }
}
