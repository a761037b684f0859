// The account step's picture: up to five app icons fanned out under a person, who gains a
// check badge once signed in. The middle icon moves out first, the outer ones after it.
import QtQuick
import Zembrot.Pello

Item {
    id: picture

    property var apps: []
    property bool signedIn: false
    property bool animates: true

    readonly property alias appeared: entrance.appeared

    implicitWidth: 420
    implicitHeight: 250
    Accessible.ignored: true

    Appear {
        id: entrance
        animates: picture.animates
    }

    Repeater {
        model: picture.apps
        Item {
            id: icon

            required property var modelData
            required property int index
            readonly property var rest: OnboardingGeometry.fan(index, picture.apps.length, true)
            readonly property var start: OnboardingGeometry.fan(index, picture.apps.length, false)
            // 0 before the fan opens, 1 once out; the spring may carry it past 1.
            property real out: picture.appeared ? 1 : 0

            objectName: "fanApp" + index
            width: 64
            height: 64
            x: picture.width / 2 - 32 + start.x + (rest.x - start.x) * out
            y: picture.height / 2 - 32 + start.y + (rest.y - start.y) * out
            rotation: rest.rotation * out
            opacity: Math.min(1, out)
            Behavior on out {
                enabled: picture.animates
                SequentialAnimation {
                    PauseAnimation { duration: Math.round(icon.rest.delay * 1000) }
                    NumberAnimation { duration: Design.springDuration(0.7, 0.72); easing: Design.springCurve(0.7, 0.72) }
                }
            }
            Shadow {
                anchors.centerIn: parent
                width: 0.8 * 64
                height: width
                radius: 0.225 * width
                blur: 8
                offsetY: 4
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            AppIconView {
                size: 64
                name: icon.modelData.name || ""
                accent: icon.modelData.accent || ""
                iconUrl: icon.modelData.iconUrl || ""
            }
        }
    }

    Item {
        id: person
        objectName: "accountPerson"
        width: 64
        height: 64
        x: picture.width / 2 - 32
        y: picture.height / 2 - 32 - 40
        scale: picture.appeared ? 1 : 0.6
        Behavior on scale {
            enabled: picture.animates
            NumberAnimation { duration: Design.springDuration(0.5, 0.6); easing: Design.springCurve(0.5, 0.6) }
        }
        Shadow {
            anchors.fill: parent
            anchors.margins: 4
            radius: width / 2
            blur: 16
            offsetY: 8
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: width / 2
            color: Theme.canvas
        }
        PaletteSymbol {
            anchors.fill: parent
            name: "person.crop.circle.fill"
            pixelSize: 64
            primary: "white"
            secondary: Theme.accent
        }
        // The check badge of a signed-in person, coming in with a spring that doesn't
        // overshoot.
        Item {
            id: badge
            objectName: "accountBadge"
            x: parent.width * 0.58
            y: parent.height * 0.58
            width: parent.width * 0.46
            height: width
            scale: picture.signedIn ? 1 : 0.5
            opacity: picture.signedIn ? 1 : 0
            Behavior on scale {
                NumberAnimation { duration: Design.springDuration(0.4, 1); easing: Design.springCurve(0.4, 1) }
            }
            Behavior on opacity {
                NumberAnimation { duration: Design.springDuration(0.4, 1); easing: Design.springCurve(0.4, 1) }
            }
            Rectangle {
                anchors.centerIn: parent
                width: parent.width * 0.8
                height: width
                radius: width / 2
                color: "white"
            }
            SymbolGlyph {
                anchors.centerIn: parent
                name: "checkmark.circle.fill"
                color: Theme.accent
                pixelSize: parent.width
            }
        }
    }
}
