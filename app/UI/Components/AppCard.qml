// One app of the catalog grid: its glowing icon, name (with a channel pill), tagline and
// category, and its primary action. A click opens the app's page, a secondary click or
// the menu key its menu; the card rises and glows under the pointer.
import QtQuick
import Zembrot.Pello

Item {
    id: card

    // The app's value from the model's lists (its "action", "accessibilityLabel", …).
    property var app: ({})
    property var pello: null

    readonly property string accent: app.accent ?? ""
    readonly property var categoryGlyph: Design.symbol(app.categorySymbol ?? "")

    implicitWidth: 420
    implicitHeight: Math.max(icon.height, details.implicitHeight, button.height) + 32
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: app.accessibilityLabel ?? ""
    Accessible.onPressAction: openPage()
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            showMenu(width / 2, height / 2)
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            openPage()
            event.accepted = true
        }
    }

    function openPage() {
        if (pello && app.id)
            pello.path = [app.id]
    }
    function showMenu(x, y) {
        menu.popup(card, x, y)
    }
    function onButton(position) {
        const local = button.mapFromItem(card, position.x, position.y)
        return button.contains(local)
    }

    Liftable {
        id: liftable
        anchors.fill: parent
        glow: Cards.paletteGlow(card.accent)
        cornerRadius: 22
        lift: 3
        raised: card.activeFocus

        Shadow {
            anchors.fill: parent
            radius: 22
            blur: 0.5
            offsetY: 0.5
            color: Qt.rgba(0, 0, 0, 0.04)
        }
        Shadow {
            anchors.fill: parent
            radius: 22
            blur: 14
            offsetY: 6
            color: Qt.rgba(0, 0, 0, 0.05)
        }
        CardShape {
            anchors.fill: parent
            radius: 22
            wash: Cards.paletteBase(card.accent)
        }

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
            anchors.right: button.left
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
                width: parent.width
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
                    color: Cards.paletteText(card.accent, Theme.dark)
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
            id: button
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

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: (point) => {
            if (!card.onButton(point.position))
                card.openPage()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => card.showMenu(point.position.x, point.position.y)
    }

    AppMenu {
        id: menu
        objectName: "appMenu"
        pello: card.pello
        appId: card.app.id ?? ""
    }
}
