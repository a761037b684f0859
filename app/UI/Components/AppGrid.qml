// The catalog's apps as cards in columns of 340 to 580 pixels, 18 apart. Not lazy: rows
// take the height of their tallest card, and inside the page's scrolling view every card
// is made anyway. Cards keep their identity by app id, so a refresh keeps their state.
import QtQuick
import Zembrot.Pello

Item {
    id: grid

    property var apps: []  // the model's list values, in order
    // A list the central model keeps by id; when set, `apps` is not read.
    property AppListModel source: null
    property var pello: null

    readonly property var columns: Cards.gridColumns(width)
    readonly property alias count: repeater.count
    readonly property AppListModel listModel: source ?? list
    readonly property int springDuration: Design.springDuration(0.4, 0.85)
    readonly property var springEasing: Design.springCurve(0.4, 0.85)

    function itemAt(index) {
        return repeater.itemAt(index)
    }

    implicitHeight: positioner.height

    property bool settled: false

    AppListModel {
        id: list
        apps: grid.source ? [] : grid.apps
    }

    Grid {
        id: positioner
        anchors.horizontalCenter: parent.horizontalCenter
        columns: grid.columns.count
        columnSpacing: 18
        rowSpacing: 18
        onPositioningComplete: if (grid.count > 0) grid.settled = true

        move: Transition {
            enabled: !Appearance.reduceMotion
            NumberAnimation { properties: "x,y"; duration: grid.springDuration; easing: grid.springEasing }
        }
        Repeater {
            id: repeater
            model: grid.listModel
            // The first cards come with the page; only later ones fade in. The fade is the
            // card's own and only lowers the card while it runs: a positioner's transition
            // that a relayout interrupts stops where it is, and left cards invisible.
            delegate: AppCard {
                id: card
                property real fade: 1
                width: grid.columns.width
                app: model.app
                pello: grid.pello
                opacity: appear.running ? fade : 1

                NumberAnimation {
                    id: appear
                    target: card
                    property: "fade"
                    from: 0
                    to: 1
                    duration: grid.springDuration
                    easing: grid.springEasing
                }
                Component.onCompleted: if (grid.settled && !Appearance.reduceMotion) appear.start()
            }
        }
    }
}
