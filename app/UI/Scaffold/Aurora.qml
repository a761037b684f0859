// A soft many-coloured backdrop from one accent: a diagonal blend through three of its
// colours with a glow from the top trailing and the bottom leading corner. A wash ends in
// the window's canvas along its whole bottom edge, so that it melts into the page below
// it: neither the diagonal nor a glow reaching past the bottom leaves an edge there.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: aurora

    property string accent: Design.brand
    property string style: "vivid"      // "vivid" or "wash"
    // Rounds the backdrop's corners by drawing it in that shape, which needs no layer.
    property real cornerRadius: 0

    readonly property var colors: Backdrops.auroraColors(accent, style, Theme.dark)

    enabled: false
    Accessible.ignored: true

    function clear(c) { return Qt.rgba(c.r, c.g, c.b, 0) }

    // The area every layer fills: the item's rectangle, its corners rounded by the radius.
    readonly property string outline: {
        const w = width, h = height, r = Math.min(cornerRadius, w / 2, h / 2)
        if (r <= 0)
            return `M 0 0 H ${w} V ${h} H 0 Z`
        return `M ${r} 0 H ${w - r} A ${r} ${r} 0 0 1 ${w} ${r} V ${h - r} `
            + `A ${r} ${r} 0 0 1 ${w - r} ${h} H ${r} A ${r} ${r} 0 0 1 0 ${h - r} `
            + `V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`
    }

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
            PathSvg { path: aurora.outline }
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
            PathSvg { path: aurora.outline }
        }
    }

    Glow { colour: aurora.colors[2]; centreX: aurora.width; centreY: 0; reach: 520 }
    Glow { colour: aurora.colors[6]; centreX: 0; centreY: aurora.height; reach: 420 }

    // The wash's bottom row is the canvas: from the middle down every layer above fades
    // into it.
    Shape {
        objectName: "auroraFade"
        visible: aurora.style === "wash"
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: aurora.height / 2
                x2: 0; y2: aurora.height
                GradientStop { position: 0; color: aurora.clear(aurora.colors[7]) }
                GradientStop { position: 1; color: aurora.colors[7] }
            }
            PathSvg { path: aurora.outline }
        }
    }
}
