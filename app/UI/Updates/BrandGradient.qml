// The waiting hero's card: the brand's vivid aurora with a little grain and a white sheen
// over its upper half, in a rounded rectangle with a faint white border, casting a shadow
// in the accent. Decorative.
import QtQuick
import Qt5Compat.GraphicalEffects
import Zembrot.Pello

Item {
    id: card

    property real cornerRadius: 20

    Accessible.ignored: true

    Shadow {
        anchors.fill: parent
        radius: card.cornerRadius
        blur: 18
        offsetY: 9
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.28)
    }

    // The aurora is drawn in the card's shape; its edges are smoothed by multisampling.
    Aurora {
        anchors.fill: parent
        accent: Design.brand
        style: "vivid"
        cornerRadius: card.cornerRadius
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
    }
    // The grain is a tiled picture, cut to the card's shape by a mask. Where the scene is
    // drawn without shaders (the software renderer) the mask draws nothing, and the card
    // goes without its grain.
    Grain {
        anchors.fill: parent
        opacity: 0.07
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: card.width
                height: card.height
                radius: card.cornerRadius
            }
        }
    }
    Rectangle {
        objectName: "brandSheen"
        anchors.fill: parent
        radius: card.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.14) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
}
