// How much Zembrot tells: everything, or only what needs the user; two options side by
// side, read from and written to the flow's host. Without a host everything reads as
// chosen and clicks change nothing.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Row {
    id: choice

    required property Onboarding onboarding

    readonly property bool everything: onboarding ? onboarding.notifiesInstalledUpdates : true

    width: 488
    spacing: 10

    Option {
        objectName: "notifyEverything"
        text: L10n.t("onboarding.notifications.everything")
        detail: L10n.t("onboarding.notifications.everythingDetail")
        selected: choice.everything
        onClicked: if (choice.onboarding) choice.onboarding.notifiesInstalledUpdates = true
    }
    Option {
        objectName: "notifyNeeded"
        text: L10n.t("onboarding.notifications.needed")
        detail: L10n.t("onboarding.notifications.neededDetail")
        selected: !choice.everything
        onClicked: if (choice.onboarding) choice.onboarding.notifiesInstalledUpdates = false
    }

    component Option: AbstractButton {
        id: option

        property string detail
        property bool selected: false
        readonly property alias detailLabel: detailLabel

        width: (choice.width - choice.spacing) / 2
        implicitHeight: row.implicitHeight + 20
        padding: 10
        hoverEnabled: true

        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.onPressAction: option.clicked()

        HoverHandler { cursorShape: Qt.PointingHandCursor }
        // In the label's colour, a little apart: the accent border is the selection's.
        FocusRing {
            shapeRadius: 12
            gap: 3
            ink: Theme.label
        }

        background: Rectangle {
            radius: 12
            // Opaque: its words stand on the card's own colour, whatever glow is behind it.
            color: Qt.tint(Theme.canvas, Theme.cardFill)
            border.width: option.selected ? 1.5 : 0.5
            border.color: option.selected ? Theme.accent : Theme.cardStroke
            Behavior on border.width {
                NumberAnimation { duration: Design.springDuration(0.3, 0.75); easing: Design.springCurve(0.3, 0.75) }
            }
            Behavior on border.color {
                ColorAnimation { duration: Design.springDuration(0.3, 0.75); easing: Design.springCurve(0.3, 0.75) }
            }
        }
        contentItem: Row {
            id: row
            spacing: 8
            Accessible.ignored: true
            PaletteSymbol {
                name: option.selected ? "largecircle.fill.circle" : "circle"
                disc: false
                pixelSize: 16
                secondary: option.selected ? Theme.accent : Theme.tertiaryLabel
            }
            Column {
                width: row.width - 16 - row.spacing
                spacing: 2
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: option.text
                    color: Theme.label
                    font.family: Typography.family
                    font.pixelSize: Typography.callout.pixelSize
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
                Text {
                    id: detailLabel
                    objectName: "choiceDetail"
                    width: parent.width
                    // Two lines, always reserved; Qt lays lines out on whole pixels, so each
                    // is the spacing rounded up.
                    height: 2 * Math.ceil(metrics.lineSpacing)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: option.detail
                    color: Theme.secondaryLabel
                    font: Typography.caption
                    Accessible.ignored: true
                    FontMetrics {
                        id: metrics
                        font: Typography.caption
                    }
                }
            }
        }
    }
}
