// An app's icon with a glow of its colour below it and a faint contact shadow, for cards
// and hero areas. At intensity 0 it is the plain icon; the glow's size follows the icon,
// its strength the intensity.
import QtQuick
import Zembrot.Pello

Item {
    id: glowing

    // The engine's app record as QML sees it: name, accent, iconUrl.
    property var app: ({})
    property real size: 64
    property real intensity: 1

    // The shadows follow the tile's shape, which icons share.
    readonly property real side: 0.8 * size

    width: size
    height: size
    Accessible.ignored: true

    Shadow {
        anchors.centerIn: parent
        width: glowing.side
        height: glowing.side
        radius: 0.225 * glowing.side
        blur: 0.13 * glowing.size
        offsetY: 0.1 * glowing.size
        readonly property color glow: Icons.glowColor(glowing.app.accent ?? "")
        color: Qt.rgba(glow.r, glow.g, glow.b, 0.42 * glowing.intensity)
    }
    Shadow {
        anchors.centerIn: parent
        width: glowing.side
        height: glowing.side
        radius: 0.225 * glowing.side
        blur: 0.025 * glowing.size
        offsetY: 0.015 * glowing.size
        color: Qt.rgba(0, 0, 0, 0.1 * glowing.intensity)
    }
    AppIconView {
        anchors.fill: parent
        name: glowing.app.name ?? ""
        accent: glowing.app.accent ?? ""
        iconUrl: glowing.app.iconUrl ?? ""
        size: glowing.size
    }
}
