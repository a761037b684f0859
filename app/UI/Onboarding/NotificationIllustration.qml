// The notifications step's picture: a desktop card with a sample notice sliding in at its
// top right and a bell on a disc, badged and green once notifications are allowed. The
// notice changes with the choice: the old one fades out while the new one comes in from the
// side. The bell's change and bounce play whatever the animation switch says.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: picture

    property var app: ({})
    property var others: []
    property bool everything: true
    property bool allowed: false
    property bool animates: true

    readonly property alias appeared: entrance.appeared
    readonly property Item banner: bannerArea.current

    implicitWidth: 460
    implicitHeight: 210
    Accessible.ignored: true

    Appear {
        id: entrance
        animates: picture.animates
    }

    Item {
        id: card
        width: 460
        height: 210
        anchors.centerIn: parent

        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                readonly property real r: 18
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: card.width; y2: card.height
                    GradientStop { position: 0; color: Qt.rgba(Theme.markTop.r, Theme.markTop.g, Theme.markTop.b, 0.35) }
                    GradientStop { position: 1; color: Qt.rgba(Theme.markBottom.r, Theme.markBottom.g, Theme.markBottom.b, 0.18) }
                }
                startX: 18; startY: 0
                PathLine { x: card.width - 18; y: 0 }
                PathArc { x: card.width; y: 18; radiusX: 18; radiusY: 18 }
                PathLine { x: card.width; y: card.height - 18 }
                PathArc { x: card.width - 18; y: card.height; radiusX: 18; radiusY: 18 }
                PathLine { x: 18; y: card.height }
                PathArc { x: 0; y: card.height - 18; radiusX: 18; radiusY: 18 }
                PathLine { x: 0; y: 18 }
                PathArc { x: 18; y: 0; radiusX: 18; radiusY: 18 }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: "transparent"
            border.width: 0.5
            border.color: Theme.cardStroke
        }

        // The notice, 16 in from the top right corner, sliding in once the picture is shown.
        Item {
            id: bannerArea
            objectName: "bannerArea"
            anchors.fill: parent
            anchors.margins: 16
            property Item current: null
            property real shift: picture.appeared ? 0 : 340
            transform: Translate { x: bannerArea.shift }
            opacity: picture.appeared ? 1 : 0
            Behavior on shift {
                enabled: picture.animates
                SequentialAnimation {
                    PauseAnimation { duration: 350 }
                    NumberAnimation { duration: Design.springDuration(0.6, 0.78); easing: Design.springCurve(0.6, 0.78) }
                }
            }
            Behavior on opacity {
                enabled: picture.animates
                SequentialAnimation {
                    PauseAnimation { duration: 350 }
                    NumberAnimation { duration: Design.springDuration(0.6, 0.78); easing: Design.springCurve(0.6, 0.78) }
                }
            }

            function show(animated) {
                const old = current
                current = bannerComponent.createObject(bannerArea, { everything: picture.everything })
                if (!old) return
                if (!animated) {
                    old.destroy()
                    return
                }
                current.enter()
                old.leave()
            }
        }

        Item {
            id: bell
            objectName: "notificationBell"
            x: card.width - 64 - 198
            y: 128
            width: 64
            height: 64
            Shadow {
                anchors.fill: parent
                radius: 32
                blur: 12
                offsetY: 6
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
            }
            Rectangle {
                anchors.fill: parent
                radius: 32
                color: Theme.accent
            }
            PaletteSymbol {
                id: bellSymbol
                anchors.centerIn: parent
                name: "bell.fill"
                disc: false
                pixelSize: 30
                secondary: "white"
                badge: picture.allowed ? "dot" : ""
                badgeColor: Theme.green
            }
        }
    }

    Component {
        id: bannerComponent
        NotificationBanner {
            id: each
            anchors.right: parent ? parent.right : undefined
            app: picture.app
            others: picture.others
            transform: Translate { id: slide }
            function enter() {
                slide.x = 120
                opacity = 0
                coming.start()
            }
            function leave() { going.start() }
            ParallelAnimation {
                id: coming
                NumberAnimation { target: slide; property: "x"; to: 0; duration: Design.springDuration(0.45, 0.85); easing: Design.springCurve(0.45, 0.85) }
                NumberAnimation { target: each; property: "opacity"; to: 1; duration: 250 }
            }
            NumberAnimation {
                id: going
                target: each; property: "opacity"; to: 0; duration: 200
                onFinished: each.destroy()
            }
        }
    }

    onEverythingChanged: bannerArea.show(true)
    onAllowedChanged: bellSymbol.bounce()
    Component.onCompleted: bannerArea.show(false)
}
