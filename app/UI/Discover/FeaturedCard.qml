// One featured app as a large card in its own colours: the backdrop, a short line above
// the name, the name, the tagline, the app's action and Learn More, a status line while
// the app isn't installed, and the artwork at the trailing side. The words stand on the
// app's own colour, a veil of it over the backdrop's leading side, in white where white
// reads on it and else in a deep shade of it. A click anywhere but the
// buttons, or Learn More, opens the app's page. Under the pointer the artwork moves a
// little (not with reduced motion). With the keyboard's focus it draws its ring inside its
// edge.
import QtQuick
import Qt5Compat.GraphicalEffects
import Zembrot.Pello

Item {
    id: card

    property var app: ({})
    property var pello: null

    readonly property string accent: app.accent ?? ""
    readonly property bool hovering: hover.hovered
    readonly property bool raised: hovering && !Appearance.reduceMotion
    readonly property color ink: Cards.cardText(accent, Theme.dark)
    readonly property color surface: Cards.cardSurface(accent, Theme.dark)
    // The rounded clip needs a graphics backend; the software one clips to the rectangle.
    readonly property bool rounded: GraphicsInfo.api !== GraphicsInfo.Software

    function openPage() {
        if (pello && app.id)
            pello.path = [app.id]
    }
    function onButton(position) {
        for (const button of [featuredAction, learnMore]) {
            const local = button.mapFromItem(card, position.x, position.y)
            if (button.contains(local))
                return true
        }
        return false
    }

    implicitHeight: 360
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: app.accessibilityLabel ?? ""
    Accessible.onPressAction: openPage()
    Keys.onReturnPressed: openPage()
    Keys.onSpacePressed: openPage()

    Shadow {
        anchors.fill: parent
        radius: 30
        blur: 6
        offsetY: 4
        color: Qt.rgba(0, 0, 0, 0.14)
    }

    Item {
        id: body
        objectName: "featuredBody"
        anchors.fill: parent
        clip: !card.rounded
        layer.enabled: card.rounded
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: body.width
                height: body.height
                radius: 30
            }
        }

        Aurora {
            anchors.fill: parent
            accent: card.accent
            style: "vivid"
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.16) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
        // Over the sheen: whole under the words, then fading out towards the artwork.
        Rectangle {
            id: veil
            objectName: "featuredVeil"
            anchors.fill: parent
            readonly property real wordsEnd: Math.min(1, (texts.x + texts.drawnWidth + 12)
                                                         / Math.max(1, width))
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: card.surface }
                GradientStop { position: veil.wordsEnd; color: card.surface }
                GradientStop {
                    position: Math.min(1, veil.wordsEnd + 0.2)
                    color: Qt.rgba(card.surface.r, card.surface.g, card.surface.b, 0)
                }
            }
        }
        Grain {
            anchors.fill: parent
            opacity: 0.08
        }
        FeaturedArt {
            objectName: "featuredArt"
            anchors.fill: parent
            app: card.app
            raised: card.raised
            textEdge: texts.x + texts.drawnWidth
        }

        Column {
            id: texts
            x: 46
            width: Math.min(500, card.width) - 46
            anchors.verticalCenter: parent.verticalCenter
            topPadding: 36
            bottomPadding: 36
            spacing: 10
            // How far the texts and buttons reach, whatever the column's frame.
            readonly property real drawnWidth: Math.max(eyebrow.contentWidth, name.contentWidth,
                                                        tagline.contentWidth, buttons.width,
                                                        stateLine.visible ? stateLine.contentWidth : 0)

            Text {
                id: eyebrow
                objectName: "featuredEyebrow"
                width: texts.width
                text: card.app.eyebrow ?? ""
                textFormat: Text.PlainText
                color: Cards.cardText(card.accent, Theme.dark, 0.78)
                elide: Text.ElideRight
                font.family: Typography.family
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: 1.4
            }
            Text {
                id: name
                objectName: "featuredName"
                width: texts.width
                height: 58
                verticalAlignment: Text.AlignVCenter
                text: card.app.name ?? ""
                textFormat: Text.PlainText
                color: card.ink
                maximumLineCount: 1
                elide: Text.ElideRight
                // Shrinks to 0.6 of its size (28.8, given whole) before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 29
                font.family: Typography.family
                font.pixelSize: 48
                font.bold: true
                font.letterSpacing: -1.2
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                id: tagline
                objectName: "featuredTagline"
                width: texts.width
                text: card.app.tagline ?? ""
                textFormat: Text.PlainText
                color: Cards.cardText(card.accent, Theme.dark, 0.9)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: Typography.family
                font.pixelSize: 20
            }
            Item {
                width: 1
                height: 2
            }
            Row {
                id: buttons
                spacing: 12
                ActionButton {
                    id: featuredAction
                    objectName: "featuredAction"
                    anchors.verticalCenter: parent.verticalCenter
                    action: card.app.action ?? Design.action("get")
                    size: "large"
                    accent: card.accent
                    surface: "colour"
                    onPerformed: if (card.pello) card.pello.perform(card.app.action, card.app.id)
                }
                OnColourButton {
                    id: learnMore
                    objectName: "featuredLearnMore"
                    anchors.verticalCenter: parent.verticalCenter
                    accent: card.accent
                    text: L10n.t("action.learnMore")
                    onClicked: card.openPage()
                }
            }
            Text {
                id: stateLine
                objectName: "featuredStateLine"
                visible: !(card.app.installed ?? false)
                width: texts.width
                topPadding: 2
                text: card.app.stateLine ?? ""
                textFormat: Text.PlainText
                color: Cards.cardText(card.accent, Theme.dark, 0.75)
                maximumLineCount: 1
                elide: Text.ElideRight
                font: Typography.callout
            }
        }
    }

    // The border, inside the edge.
    Rectangle {
        anchors.fill: parent
        radius: 30
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
    // Inside the edge, in the card's ink: the pager clips at the card's sides.
    FocusRing {
        gap: -6
        shapeRadius: 30
        ink: card.ink
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: (point) => {
            if (!card.onButton(point.position))
                card.openPage()
        }
    }
}
