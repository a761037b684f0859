// A featured card's artwork at its trailing side: the app's first screenshot turned
// towards the text with the icon over its leading edge, or, without a usable screenshot,
// the icon inside faint rings. While `raised` the pieces move a little, with the card's
// hover spring; the card keeps `raised` false when motion is reduced.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: art

    property var app: ({})
    property string accent: app.accent ?? ""
    property bool raised: false
    // Where the card's texts end. On a card too narrow for both, the artwork gives way to
    // the right (the card's edge cuts it) rather than slide under the texts.
    property real textEdge: 0

    // {form: "rings"} or {form: "screenshot", url, width, height, trailingPadding}.
    readonly property var shape: app.art ?? ({ form: "rings" })
    readonly property bool screenshotForm: shape.form === "screenshot"
    readonly property real shotLeft: width - (shape.trailingPadding ?? 0) - (shape.width ?? 0)
    // The leading edge of what is drawn: the icon hangs 52 over the screenshot's edge, and
    // is 172 wide in the middle of the rings' frame.
    readonly property real drawnLeft: screenshotForm ? shotLeft - 52 : width - 420 + 30 + 124
    readonly property real giveWay: textEdge > 0 ? Math.max(0, textEdge + 24 - drawnLeft) : 0
    // Where the icon ends once moved: pushed so far that the edge would cut the icon, the
    // artwork is left out, as a sliver of it reads as a fault.
    readonly property real iconRight: screenshotForm ? shotLeft + giveWay + 52 : width - 94 + giveWay
    readonly property int springDuration: Design.springDuration(0.55, 0.8)
    readonly property var springEasing: Design.springCurve(0.55, 0.8)

    enabled: false
    visible: iconRight <= width
    Accessible.ignored: true

    component Springy: NumberAnimation {
        duration: art.springDuration
        easing: art.springEasing
    }

    // The screenshot form: framed at the trailing edge by its padding, 54 below centre.
    Item {
        id: shot
        objectName: "featuredScreenshot"
        visible: art.screenshotForm
        width: art.shape.width ?? 0
        height: art.shape.height ?? 0
        x: art.shotLeft + art.giveWay
        y: (art.height - height) / 2 + 54

        Item {
            id: picture
            objectName: "featuredPicture"
            width: shot.width
            height: shot.height
            property real lift: art.raised ? 1 : 0
            Behavior on lift { Springy {} }
            transform: [
                // Turned about its leading edge's centre, the trailing side towards the eye.
                Rotation {
                    origin.x: 0
                    origin.y: picture.height / 2
                    axis { x: 0.06; y: 1; z: 0 }
                    angle: -14
                },
                Translate {
                    x: -8 * picture.lift
                    y: -6 * picture.lift
                }
            ]

            Shadow {
                anchors.fill: parent
                radius: 14
                blur: 24
                offsetY: 16
                color: Qt.rgba(0, 0, 0, 0.28)
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.14)
                opacity: 1 - image.shown
                visible: opacity > 0
            }
            RemoteImage {
                id: image
                objectName: "featuredImage"
                anchors.fill: parent
                url: art.screenshotForm ? Icons.address(art.shape.url ?? "") : ""
                fillMode: RemoteImage.Fill
                cornerRadius: 14
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: "transparent"
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.3)
            }
        }

        GlowingAppIcon {
            objectName: "featuredShotIcon"
            app: art.app
            size: 104
            intensity: 1
            x: -52
            y: 0.22 * shot.height - 8 * picture.lift
        }
    }

    // The rings form: 420 by 360 at the trailing edge, moved 30 to the right.
    Item {
        id: rings
        objectName: "featuredRings"
        visible: !art.screenshotForm
        width: 420
        height: 360
        x: art.width - width + 30 + art.giveWay
        y: (art.height - height) / 2

        readonly property color ink: Cards.paletteIsLight(art.accent) ? Qt.rgba(0, 0, 0, 0.84) : "white"

        Repeater {
            model: 4
            Rectangle {
                required property int index
                width: 240 + 130 * index
                height: width
                radius: width / 2
                anchors.centerIn: parent
                color: "transparent"
                border.width: 1
                border.color: rings.ink
                opacity: 0.16 - 0.03 * index
            }
        }
        // A glow from the centre, white at 0.28 fading out at the circle's edge.
        Shape {
            width: 300
            height: 300
            anchors.centerIn: parent
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: 150; centerY: 150; centerRadius: 150
                    focalX: 150; focalY: 150
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.28) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
                PathAngleArc { centerX: 150; centerY: 150; radiusX: 150; radiusY: 150; startAngle: 0; sweepAngle: 360 }
            }
        }
        GlowingAppIcon {
            id: ringIcon
            objectName: "featuredRingIcon"
            anchors.centerIn: parent
            app: art.app
            size: 172
            intensity: 1
            rotation: art.raised ? -2 : -7
            scale: art.raised ? 1.04 : 1
            Behavior on rotation { Springy {} }
            Behavior on scale { Springy {} }
        }
    }
}
