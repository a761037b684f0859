// One installed app of the Library: its glowing icon, its name with the channel pill, the
// installed version, its status and its primary action, on a card tinted with the app's
// colour. A click opens the app's page, a secondary click or the menu key its menu; the
// card rises and glows under the pointer.
import QtQuick
import Zembrot.Pello

AppCardFrame {
    id: card

    implicitWidth: 400
    implicitHeight: Math.max(icon.height, texts.implicitHeight, libraryAction.height) + 28
    height: implicitHeight
    button: libraryAction
    cornerRadius: 20
    lift: 2
    washStrength: 0.13
    washCentre: Qt.point(0.06, 0.2)
    washRadius: 200
    shadowBlur: 12
    shadowOffset: 5

    GlowingAppIcon {
        id: icon
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        app: card.app
        size: 60
        intensity: 0.6
    }

    // The texts take the row's width first; the button keeps its own, at least 8 away.
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 14
        anchors.right: libraryAction.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Row {
            width: parent.width
            spacing: 6
            Text {
                objectName: "libraryName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (pill.visible ? pill.width + 6 : 0))
                text: card.app.name ?? ""
                textFormat: Text.PlainText
                font.family: Typography.family
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.label
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            BetaPill {
                id: pill
                objectName: "channelPill"
                anchors.verticalCenter: parent.verticalCenter
                visible: (card.app.libraryPill ?? "") !== ""
                channel: card.app.libraryPill || "beta"
            }
        }
        Text {
            objectName: "libraryVersion"
            width: parent.width
            text: L10n.f("library.version", [card.app.installedVersion ?? ""])
            textFormat: Text.PlainText
            // Digits all of one width, so versions line up from card to card.
            font: Typography.figures(Typography.subheadline.pixelSize)
            color: Theme.secondaryLabel
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        StatusText {
            objectName: "libraryStatus"
            topPadding: 1
            chip: card.app.chipName ?? "upToDate"
        }
    }

    ActionButton {
        id: libraryAction
        objectName: "libraryAction"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        action: card.app.action ?? Design.action("get")
        size: "regular"
        accent: Design.brand
        surface: "window"
        onPerformed: if (card.pello) card.pello.perform(card.app.action, card.app.id)
    }
}
