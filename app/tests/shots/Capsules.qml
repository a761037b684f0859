// Every capsule: kinds × surfaces × sizes for the brand colour, #f5c400 (a yellow just
// below the light threshold, so it keeps white ink), a pale yellow that is light (black
// ink) and a malformed accent (which falls back), then the states of one button.
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1180
    height: 980
    visible: true
    color: Theme.canvas
    title: "capsules"

    readonly property var accents: [
        { name: "brand #5b54f0", value: Design.brand },
        { name: "#f5c400, not light", value: "#f5c400" },
        { name: "light #ffe680", value: "#ffe680" },
        { name: "malformed #5b54g0", value: "#5b54g0" }
    ]
    readonly property var kinds: ["filled", "tinted", "muted"]
    readonly property var sizes: ["small", "regular", "large"]

    component Caption: Text {
        font: Typography.caption
        color: Theme.secondaryLabel
    }

    Column {
        x: 24; y: 20
        spacing: 14

        Repeater {
            model: window.accents
            Row {
                id: accentRow
                required property var modelData
                spacing: 14
                Caption { width: 110; text: accentRow.modelData.name; anchors.verticalCenter: parent.verticalCenter }
                Repeater {
                    model: ["window", "colour"]
                    Rectangle {
                        id: surfaceCard
                        required property string modelData
                        width: 500; height: 164; radius: 14
                        color: modelData === "colour" ? Design.baseColor(accentRow.modelData.value) : Theme.cardFill
                        border.color: Theme.cardStroke
                        Caption {
                            x: 12; y: 8; text: surfaceCard.modelData
                            color: surfaceCard.modelData !== "colour" ? Theme.secondaryLabel
                                   : Design.isLight(accentRow.modelData.value) ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(1, 1, 1, 0.8)
                        }
                        Column {
                            x: 12; y: 28
                            spacing: 8
                            Repeater {
                                model: window.kinds
                                Row {
                                    id: kindRow
                                    required property string modelData
                                    spacing: 10
                                    Repeater {
                                        model: window.sizes
                                        CapsuleButton {
                                            required property string modelData
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: L10n.t(kindRow.modelData === "muted" ? "action.comingSoon" : "action.get")
                                            kind: kindRow.modelData
                                            size: modelData
                                            accent: accentRow.modelData.value
                                            surface: surfaceCard.modelData
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // One button's states, and a long title.
        Rectangle {
            width: 1128; height: 120; radius: 14
            color: Theme.cardFill
            border.color: Theme.cardStroke
            Row {
                x: 16; y: 16
                spacing: 26
                Repeater {
                    model: [
                        { state: "normal", kind: "filled", hovering: false, enabled: true, pressed: false },
                        { state: "hovered", kind: "filled", hovering: true, enabled: true, pressed: false },
                        { state: "pressed", kind: "filled", hovering: true, enabled: true, pressed: true },
                        { state: "disabled", kind: "filled", hovering: false, enabled: false, pressed: false },
                        { state: "tinted", kind: "tinted", hovering: false, enabled: true, pressed: false },
                        { state: "tinted hovered", kind: "tinted", hovering: true, enabled: true, pressed: false },
                        { state: "muted hovered", kind: "muted", hovering: true, enabled: true, pressed: false }
                    ]
                    Column {
                        required property var modelData
                        spacing: 8
                        Caption { text: modelData.state }
                        CapsuleLabel {
                            text: L10n.t("action.update")
                            kind: modelData.kind
                            hovering: modelData.hovering
                            opacity: modelData.enabled ? 1 : 0.5
                            scale: modelData.pressed ? 0.95 : 1
                        }
                    }
                }
                Column {
                    spacing: 8
                    Caption { text: "long title, large" }
                    CapsuleButton {
                        text: L10n.t("onboarding.notifications.openSettings")
                        size: "large"
                    }
                }
                Column {
                    spacing: 8
                    Caption { text: "website" }
                    CapsuleButton {
                        text: L10n.t("action.getFromWebsite")
                        kind: "tinted"
                        trailingSymbol: "arrow.up.forward"
                    }
                }
            }
        }
    }
}
