// What every app card is around its content: one button for assistive technology named
// by the app's spoken label, a click (off the card's own button) or Return that opens the
// app's page, a secondary click or the menu key that opens the app's menu, and the card's
// surface, tinted with the app's colour near its leading edge, that rises and glows under
// the pointer or with the keyboard focus, and then draws the focus ring.
import QtQuick
import Zembrot.Pello

Item {
    id: card

    // The app's value from the model's lists (its "action", "accessibilityLabel", …).
    property var app: ({})
    property var pello: null
    // The card's own control, whose clicks stay its own.
    property Item button: null

    property real cornerRadius: 22
    property real lift: 3
    property real washStrength: 0.16
    property point washCentre: Qt.point(0.08, 0.2)
    property real washRadius: 240
    property real shadowBlur: 14
    property real shadowOffset: 6

    default property alias content: body.data
    readonly property string accent: app.accent ?? ""

    // A card that arrives in a grid already on screen fades in. The fade is the card's
    // own and only lowers the card while it runs: a positioner's transition that a
    // relayout interrupts stops where it is, and left cards invisible.
    property real fade: 1
    opacity: appearing.running ? fade : 1
    function fadeIn(duration, easing) {
        appearing.duration = duration
        appearing.easing = easing
        appearing.restart()
    }
    NumberAnimation {
        id: appearing
        target: card
        property: "fade"
        from: 0
        to: 1
    }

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
        menu.show(card, x, y)
    }
    function onButton(position) {
        if (!button)
            return false
        const local = button.mapFromItem(card, position.x, position.y)
        return button.contains(local)
    }

    Liftable {
        anchors.fill: parent
        glow: Cards.paletteGlow(card.accent)
        cornerRadius: card.cornerRadius
        lift: card.lift
        raised: card.activeFocus
        cached: true

        Shadow {
            anchors.fill: parent
            radius: card.cornerRadius
            blur: 0.5
            offsetY: 0.5
            color: Qt.rgba(0, 0, 0, 0.04)
        }
        Shadow {
            anchors.fill: parent
            radius: card.cornerRadius
            blur: card.shadowBlur
            offsetY: card.shadowOffset
            color: Qt.rgba(0, 0, 0, 0.05)
        }
        CardShape {
            anchors.fill: parent
            radius: card.cornerRadius
            wash: Cards.paletteBase(card.accent)
            washStrength: card.washStrength
            washCentre: card.washCentre
            washRadius: card.washRadius
        }
        Item {
            id: body
            anchors.fill: parent
        }
        FocusRing {
            control: card
            shapeRadius: card.cornerRadius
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
