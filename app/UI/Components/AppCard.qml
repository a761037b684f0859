// One app of the catalog grid: its glowing icon, name (with a channel pill), tagline and
// category, and its primary action. A click opens the app's page, a secondary click or
// the menu key its menu; the card rises and glows under the pointer.
import QtQuick
import Zembrot.Pello

AppCardFrame {
    id: card

    readonly property var categoryGlyph: Design.symbol(app.categorySymbol ?? "")

    implicitWidth: 420
    implicitHeight: Math.max(icon.height, details.implicitHeight, cardButton.height) + 32
    height: implicitHeight
    button: cardButton

    GlowingAppIcon {
        id: icon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        app: card.app
        size: 74
        intensity: 0.75
    }

    Column {
        id: details
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.right: cardButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Row {
            width: parent.width
            spacing: 7
            Text {
                id: name
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (pill.visible ? pill.width + 7 : 0))
                text: card.app.name ?? ""
                textFormat: Text.PlainText
                font.family: Typography.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.label
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            BetaPill {
                id: pill
                objectName: "channelPill"
                anchors.verticalCenter: parent.verticalCenter
                visible: (card.app.gridPill ?? "") !== ""
                channel: card.app.gridPill || "beta"
            }
        }
        Text {
            objectName: "cardTagline"
            // Never a line of one word at its end.
            width: Scaffold.wrapWidth(text, font, parent.width)
            text: card.app.tagline ?? ""
            textFormat: Text.PlainText
            font: Typography.subheadline
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Row {
            topPadding: 3
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.categoryGlyph.text ?? ""
                font.family: card.categoryGlyph.family ?? ""
                font.pixelSize: Typography.caption.pixelSize + 2
                color: Cards.paletteSymbol(card.accent, Theme.dark)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.app.categoryName ?? ""
                textFormat: Text.PlainText
                font.family: Typography.family
                font.pixelSize: Typography.caption.pixelSize
                font.weight: Font.DemiBold
                color: Cards.paletteText(card.accent, Theme.dark)
            }
        }
    }

    ActionButton {
        id: cardButton
        objectName: "cardAction"
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        action: card.app.action ?? Design.action("get")
        size: "regular"
        surface: "window"
        onPerformed: if (card.pello) card.pello.perform(card.app.action, card.app.id)
    }
}
