// An announced app without a release: a quieter card with a dashed outline, the app's
// slightly faded icon and a "coming soon" button that does nothing. A click elsewhere
// opens the app's page. No lift, no menu, no pill.
import QtQuick
import Zembrot.Pello

Item {
    id: card

    property var app: ({})
    property var pello: null

    implicitWidth: 340
    implicitHeight: Math.max(52, texts.implicitHeight, button.height) + 28
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: app.accessibilityLabel ?? ""
    Accessible.onPressAction: openPage()
    activeFocusOnTab: true
    Keys.onReturnPressed: openPage()
    Keys.onSpacePressed: openPage()

    function openPage() {
        if (pello && app.id)
            pello.path = [app.id]
    }

    CardShape {
        anchors.fill: parent
        radius: 18
        fill: Qt.rgba(Theme.cardFill.r, Theme.cardFill.g, Theme.cardFill.b, 0.7 * Theme.cardFill.a)
        strokeWidth: 0.8
        // Dash lengths count in stroke widths.
        dashPattern: [4 / 0.8, 3 / 0.8]
    }
    FocusRing {
        shapeRadius: 18
    }

    Item {
        id: iconSlot
        x: 14
        width: 52
        height: 52
        anchors.verticalCenter: parent.verticalCenter

        AppIconView {
            id: icon
            anchors.fill: parent
            name: card.app.name ?? ""
            accent: card.app.accent ?? ""
            iconUrl: card.app.iconUrl ?? ""
            size: 52
        }
        // The desaturation needs a graphics backend; the software one draws the icon as is.
        Loader {
            anchors.fill: parent
            active: GraphicsInfo.api !== GraphicsInfo.Software
            source: "FadedIcon.qml"
            onLoaded: item.source = icon
        }
    }

    Column {
        id: texts
        anchors.left: iconSlot.right
        anchors.leftMargin: 14
        anchors.right: button.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: card.app.name ?? ""
            textFormat: Text.PlainText
            font: Typography.headline
            color: Theme.label
            elide: Text.ElideRight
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
    }

    ActionButton {
        id: button
        objectName: "comingSoonAction"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        action: Design.action("comingSoon")
        size: "small"
        surface: "window"
    }

    TapHandler {
        onTapped: (point) => {
            const local = button.mapFromItem(card, point.position.x, point.position.y)
            if (!button.contains(local))
                card.openPage()
        }
    }
}
