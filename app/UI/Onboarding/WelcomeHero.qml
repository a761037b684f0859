// The welcome's picture: the animated mark, and the family's apps flying out from behind
// it, one after another, to their places on an ellipse (the first at the top, the rest
// clockwise), where they bob gently at three speeds. With animations off everything is in
// place at once and nothing bobs.
import QtQuick
import Zembrot.Pello

Item {
    id: hero

    property var apps: []
    property bool animates: true

    readonly property alias appeared: entrance.appeared

    implicitWidth: 480
    implicitHeight: 250
    Accessible.ignored: true

    Appear {
        id: entrance
        animates: hero.animates
        delay: 0.1
    }

    Repeater {
        model: hero.apps
        Item {
            id: app

            required property var modelData
            required property int index
            readonly property point rest: OnboardingGeometry.heroOffset(index, hero.apps.length, true)
            readonly property point start: OnboardingGeometry.heroOffset(index, hero.apps.length, false)
            readonly property bool active: hero.animates && hero.appeared
            readonly property var bob: OnboardingGeometry.bob(index)
            // 0 before the fly-out, 1 once out; the spring may carry it past 1 on the way.
            property real out: hero.appeared ? 1 : 0
            property real lift: active ? -5 : 5

            objectName: "heroApp" + index
            width: 50
            height: 50
            x: hero.width / 2 - width / 2 + start.x + (rest.x - start.x) * out
            y: hero.height / 2 - height / 2 + start.y + (rest.y - start.y) * out + lift
            scale: 0.4 + 0.6 * out
            opacity: Math.min(1, out)
            Behavior on out {
                enabled: hero.animates
                SequentialAnimation {
                    PauseAnimation { duration: Math.round(OnboardingGeometry.heroDelay(app.index) * 1000) }
                    NumberAnimation {
                        duration: Design.springDuration(0.8, 0.7)
                        easing: Design.springCurve(0.8, 0.7)
                    }
                }
            }

            SequentialAnimation {
                running: app.active
                PauseAnimation { duration: Math.round(app.bob.delay * 1000) }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation {
                        target: app; property: "lift"; from: 5; to: -5
                        duration: Math.round(app.bob.duration * 1000); easing.type: Easing.InOutQuad
                    }
                    NumberAnimation {
                        target: app; property: "lift"; from: -5; to: 5
                        duration: Math.round(app.bob.duration * 1000); easing.type: Easing.InOutQuad
                    }
                }
            }

            Shadow {
                anchors.centerIn: icon
                width: 0.8 * icon.size
                height: width
                radius: 0.225 * width
                blur: 6
                offsetY: 3
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            AppIconView {
                id: icon
                size: 50
                name: app.modelData.name || ""
                accent: app.modelData.accent || ""
                iconUrl: app.modelData.iconUrl || ""
            }
        }
    }

    Shadow {
        anchors.centerIn: parent
        width: 124
        height: 124
        radius: 9 * 124 / 32
        blur: 26
        offsetY: 12
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, hero.appeared ? 0.4 : 0)
        scale: mark.scale
    }
    AnimatedMark {
        id: mark
        anchors.centerIn: parent
        size: 124
        appeared: hero.appeared
        animates: hero.animates
    }
}
