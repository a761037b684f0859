// A capsule that is a button: a lighter look under the pointer (never while disabled),
// a small spring when pressed, half opacity when disabled, the focus ring around it.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: control

    property string kind: "filled"
    property string size: "regular"
    property string accent: Design.brand
    property string surface: "window"
    property string trailingSymbol: ""
    property Component leading: null

    readonly property bool lifted: hovered && enabled
    readonly property real minimumWidth: capsule.metrics.minimumWidth

    hoverEnabled: true
    padding: 0
    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight
    baselineOffset: capsule.y + capsule.baselineOffset
    opacity: enabled ? 1 : 0.5
    scale: pressed ? 0.95 : 1
    Behavior on scale {
        NumberAnimation {
            duration: Design.springDuration(0.22, 0.7)
            easing: Design.springCurve(0.22, 0.7)
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's buttons leave an assistive technology's Press unanswered.
    Accessible.onPressAction: clicked()

    background: null
    contentItem: CapsuleLabel {
        id: capsule
        text: control.text
        kind: control.kind
        size: control.size
        accent: control.accent
        surface: control.surface
        hovering: control.lifted
        trailingSymbol: control.trailingSymbol
        leading: control.leading
        Accessible.ignored: true
    }

    FocusRing {
        shapeRadius: height / 2
        // On an app's colour, that colour's own ink.
        ink: control.surface === "colour"
             ? (Cards.paletteIsLight(control.accent) ? Qt.rgba(0, 0, 0, 0.84) : "white")
             : Theme.accentText
    }
}
