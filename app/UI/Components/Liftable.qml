// A card that rises and glows in its app's colour while the pointer is over it. The glow
// plate sits behind the content and takes no clicks; with reduced motion the card stays
// put and only the glow fades.
import QtQuick
import Zembrot.Pello

Item {
    id: root

    property color glow: "transparent"
    property real cornerRadius: 22
    property real lift: 3
    default property alias content: body.data

    // Shows the lift without the pointer, as for a card with keyboard focus.
    property bool raised: false
    // Draws the card once into a texture that its lift then moves, instead of every piece
    // of it on every frame: scrolling a page of cards costs a picture per card.
    property bool cached: false
    readonly property real reach: cached ? 32 : 0
    readonly property bool hovered: hover.hovered || raised
    readonly property real offset: hovered && !Appearance.reduceMotion ? -lift : 0
    readonly property int springDuration: Design.springDuration(0.32, 0.7)
    readonly property var springEasing: Design.springCurve(0.32, 0.7)

    HoverHandler {
        id: hover
    }

    Item {
        id: moving
        objectName: "liftContent"
        width: root.width
        height: root.height
        transform: Translate {
            id: translate
            y: root.offset
            Behavior on y { NumberAnimation { duration: root.springDuration; easing: root.springEasing } }
        }

        // The drawing, with room around the card for the glow and the shadows, which reach
        // past it; as one texture when cached.
        Item {
            x: -root.reach
            y: -root.reach
            width: root.width + 2 * root.reach
            height: root.height + 2 * root.reach
            layer.enabled: root.cached

            Item {
                id: plate
                objectName: "liftPlate"
                x: root.reach
                y: root.reach
                width: root.width
                height: root.height
                enabled: false
                opacity: root.hovered ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: root.springDuration; easing: root.springEasing } }

                Shadow {
                    anchors.fill: parent
                    radius: root.cornerRadius
                    blur: 18
                    offsetY: 12
                    color: Qt.rgba(root.glow.r, root.glow.g, root.glow.b, 0.32)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: root.cornerRadius
                    color: Theme.cardFill
                }
            }

            Item {
                id: body
                x: root.reach
                y: root.reach
                width: root.width
                height: root.height
            }
        }
    }
}
