// Whether Zembrot opens at login: a row with the power symbol, the title and its detail,
// and a switch on the flow's own choice, which the step puts into effect only when the
// user continues. Where nothing can open at login (`reason` given) the switch shows off
// and is disabled, and the reason takes the detail's place, as in Settings. To assistive
// technology the row is one switch, "Open at login".
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: row

    required property Onboarding onboarding
    property string reason

    readonly property bool on: reason === "" && (onboarding ? onboarding.openAtLogin : true)

    objectName: "loginItemRow"
    text: L10n.t("onboarding.place.login")
    checkable: false
    checked: on
    width: 488
    implicitWidth: 488
    implicitHeight: content.implicitHeight + 20
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    enabled: reason === ""

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.description: reason
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: row.toggle()
    Accessible.onToggleAction: row.toggle()

    function toggle() {
        if (enabled && onboarding) onboarding.openAtLogin = !onboarding.openAtLogin
    }
    onClicked: toggle()

    FocusRing {
        shapeRadius: 14
    }

    background: Rectangle {
        radius: 14
        // Opaque: its words stand on the card's own colour, whatever glow is behind it.
        color: Qt.tint(Theme.canvas, Theme.cardFill)
        border.width: 0.5
        border.color: Theme.cardStroke
    }

    contentItem: Item {
        id: content
        implicitHeight: Math.max(texts.implicitHeight, knob.height)
        Accessible.ignored: true
        SymbolGlyph {
            anchors.verticalCenter: parent.verticalCenter
            x: (26 - width) / 2
            name: "power"
            pixelSize: Typography.title3.pixelSize + 3
            color: Theme.accent
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            x: 26 + 12
            width: parent.width - x - 12 - knob.width
            spacing: 1
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: L10n.t("onboarding.place.login")
                color: row.enabled ? Theme.label : Theme.secondaryLabel
                font.family: Typography.family
                font.pixelSize: Typography.callout.pixelSize
                font.weight: Font.Medium
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                objectName: "loginItemDetail"
                text: row.reason !== "" ? row.reason : L10n.t("onboarding.place.loginDetail")
                color: Theme.secondaryLabel
                font: Typography.caption
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        // The switch, tinted with the accent.
        Rectangle {
            id: knob
            objectName: "loginSwitch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 18
            radius: 9
            color: row.on ? Theme.accent : Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.15)
            Behavior on color { ColorAnimation { duration: 150 } }
            Rectangle {
                width: 14
                height: 14
                radius: 7
                y: 2
                x: row.on ? parent.width - width - 2 : 2
                color: "white"
                Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
        }
    }
}
