// An app's one action control: its primary action as a capsule (Get, Update, Open…),
// a progress ring while work runs, and a short check mark when an install or update has
// just finished. It never acts itself: a press emits `performed` with the action's kind.
import QtQuick
import Zembrot.Pello

Item {
    id: root

    property var action: Design.action("get")  // a PrimaryAction
    property string size: "regular"
    property string accent: Design.brand
    property string surface: "window"
    property bool finishing: false
    // The ring and the check mark at the leading edge rather than in the middle of the
    // capsule's room, for a button that starts where the text above it starts. Such a button
    // is as wide as what it shows, so what follows it in its row stays beside it.
    property bool leading: false
    readonly property bool reduceMotion: Appearance.reduceMotion

    signal performed(string kind)

    readonly property var metrics: Design.metrics(size)
    readonly property real minimumWidth: metrics.minimumWidth
    readonly property var element: Design.actionElement(action, surface)
    // 0 the capsule, 1 the ring, 2 the check mark.
    readonly property int phase: finishing ? 2 : action.kind === "progress" ? 1 : 0

    property var _previous: null

    implicitWidth: leading ? (phase === 0 ? capsule.implicitWidth : metrics.diameter)
                           : Math.max(minimumWidth, phase === 0 ? capsule.implicitWidth : 0)
    implicitHeight: metrics.minimumHeight
    // What follows a leading button moves with the phase.
    Behavior on implicitWidth {
        enabled: root.leading
        NumberAnimation { duration: root.phaseDuration; easing: root.phaseEasing }
    }
    width: implicitWidth
    height: implicitHeight

    Component.onCompleted: _previous = action
    onActionChanged: {
        if (_previous !== null && Design.showsDoneMark(_previous, action, reduceMotion)) {
            finishing = true
            // Like a task that is never cancelled: a second finish doesn't extend the first.
            if (!finishTimer.running)
                finishTimer.start()
        }
        _previous = action
    }

    Timer {
        id: finishTimer
        interval: 900
        onTriggered: root.finishing = false
    }

    // Each element fades and scales in and out under the phase animation.
    component Phased: Item {
        id: phased
        property bool shown
        property real hiddenScale
        x: root.leading ? 0 : (parent.width - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
        opacity: shown ? 1 : 0
        scale: shown ? 1 : hiddenScale
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: root.phaseDuration; easing: root.phaseEasing } }
        Behavior on scale { NumberAnimation { duration: root.phaseDuration; easing: root.phaseEasing } }
    }
    // A spring, or a short ease-out when the desktop asks for less motion.
    readonly property int phaseDuration: reduceMotion ? 150 : Design.springDuration(0.42, 0.72)
    readonly property var phaseEasing: reduceMotion ? Design.easeOut() : Design.springCurve(0.42, 0.72)

    Phased {
        id: capsuleSlot
        objectName: "capsuleSlot"
        shown: root.phase === 0
        hiddenScale: 0.85

        CapsuleButton {
            id: button
            objectName: "actionCapsule"
            visible: root.element.button === true
            enabled: visible
            text: L10n.t(root.element.titleKey || "action.get")
            kind: root.element.capsuleKind || "filled"
            size: root.size
            accent: root.accent
            surface: root.surface
            trailingSymbol: root.element.trailingSymbol ? "arrow.up.forward" : ""
            onClicked: root.performed(root.action.kind)
        }
        CapsuleLabel {
            id: quiet
            objectName: "actionLabel"
            visible: root.element.button === false
            text: L10n.t(root.element.titleKey || "action.get")
            kind: "muted"
            size: root.size
            accent: root.accent
            surface: root.surface
        }
    }
    readonly property Item capsule: element.button === false ? quiet : button

    Phased {
        objectName: "ringSlot"
        shown: root.phase === 1
        hiddenScale: 0.6
        ProgressRing {
            objectName: "progressRing"
            hasFraction: root.action.kind === "progress" && root.action.hasFraction
            fraction: hasFraction ? root.action.fraction : 0
            diameter: root.metrics.diameter
            accent: root.accent
            surface: root.surface
        }
    }

    Phased {
        objectName: "markSlot"
        shown: root.phase === 2
        hiddenScale: 0.4
        DoneMark {
            objectName: "doneMark"
            diameter: root.metrics.diameter
            accent: root.accent
            surface: root.surface
            popped: root.finishing
        }
    }
}
