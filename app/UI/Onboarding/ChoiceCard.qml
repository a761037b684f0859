// A selectable card: a sketch on top, a title and a detail of at most two lines (two
// always reserved, so cards side by side keep one height). Selected it stands at full size
// with an accent border, a check badge and a glow; unselected it stands a little smaller,
// less so under the pointer. Its focus ring is in the label's colour, so that it never
// reads as the selection. To assistive technology it is one button, selected or not.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: card

    property string detail
    property bool selected: false
    // The sketch, 74 high across the card.
    property alias picture: pictureSlot.sourceComponent

    // Selection and hover each drive a scale of their own, each with its own animation.
    property real selectionScale: selected ? 1 : 0.97
    property real hoverScale: !selected && hovering.hovered ? 0.99 / 0.97 : 1
    readonly property real effectiveScale: selectionScale * hoverScale
    readonly property alias badge: badge
    readonly property alias detailLabel: detailLabel

    hoverEnabled: true
    padding: 12
    implicitWidth: 236
    width: 236
    implicitHeight: content.implicitHeight + topPadding + bottomPadding

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: card.clicked()

    Behavior on selectionScale {
        NumberAnimation { duration: Design.springDuration(0.35, 0.7); easing: Design.springCurve(0.35, 0.7) }
    }
    Behavior on hoverScale {
        NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
    }
    transform: [
        Scale { origin.x: card.width / 2; origin.y: card.height / 2; xScale: card.selectionScale; yScale: card.selectionScale },
        Scale { origin.x: card.width / 2; origin.y: card.height / 2; xScale: card.hoverScale; yScale: card.hoverScale }
    ]

    HoverHandler {
        id: hovering
        cursorShape: Qt.PointingHandCursor
    }
    // In the label's colour, a little apart: the accent border is the selection's.
    FocusRing {
        shapeRadius: 16
        gap: 3
        ink: Theme.label
    }

    background: Item {
        Shadow {
            anchors.fill: parent
            radius: 16
            blur: 14
            offsetY: 6
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, card.selected ? 0.18 : 0)
            Behavior on color {
                ColorAnimation { duration: Design.springDuration(0.35, 0.7) }
            }
        }
        // Opaque, so the selected card's glow stays outside it and its words stand on the
        // card's own colour.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.tint(Theme.canvas, Theme.cardFill)
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.width: card.selected ? 2 : 0.5
            border.color: card.selected ? Theme.accent : Theme.cardStroke
        }
    }

    contentItem: Column {
        id: content
        spacing: 10
        Accessible.ignored: true
        Rectangle {
            width: parent.width
            height: 74
            radius: 10
            color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.04)
            Loader {
                id: pictureSlot
                anchors.fill: parent
            }
        }
        Column {
            width: parent.width
            spacing: 3
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: card.text
                color: Theme.label
                font: Typography.headline
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Text {
                id: detailLabel
                objectName: "choiceDetail"
                width: parent.width
                // Two lines, always reserved; Qt lays lines out on whole pixels, so each is the
                // spacing rounded up.
                height: 2 * Math.ceil(metrics.lineSpacing)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignTop
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: card.detail
                color: Theme.secondaryLabel
                font: Typography.callout
                Accessible.ignored: true
                FontMetrics {
                    id: metrics
                    font: Typography.callout
                }
            }
        }
    }

    // The check badge over the top-trailing corner.
    Item {
        id: badge
        objectName: "choiceBadge"
        x: card.width - width
        y: 0
        width: 15 + 16
        height: 15 + 16
        scale: card.selected ? 1 : 0.4
        opacity: card.selected ? 1 : 0
        Behavior on scale {
            NumberAnimation { duration: Design.springDuration(0.35, 0.7); easing: Design.springCurve(0.35, 0.7) }
        }
        Behavior on opacity {
            NumberAnimation { duration: Design.springDuration(0.35, 0.7); easing: Design.springCurve(0.35, 0.7) }
        }
        PaletteSymbol {
            anchors.centerIn: parent
            name: "checkmark.circle.fill"
            pixelSize: 15
            primary: "white"
            secondary: Theme.accent
        }
    }
}
