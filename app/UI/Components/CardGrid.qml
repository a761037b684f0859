// Cards in as many columns as fit between a narrowest and a widest width, sharing the row;
// columns held at their widest leave the rest of the row to both sides alike, so the
// grid stands in the middle. A row of fewer cards than columns starts at the grid's
// leading edge, under the first column, rather than floating in the middle. Each app has a place in the grid from the start, kept by app id, so a refresh
// keeps the cards' state; places move to new positions with the grid's spring, and cards
// that arrive after the first ones fade in (a card that can).
//
// Inside a scrolling page (`scroller`) a place makes its card only while it is within three
// pages above or four below the part in view: the first frame makes the cards near the
// screen, not hundreds below it, and a page of a few dozen apps is made once. Without a
// scroller every card is made.
import QtQuick
import Zembrot.Pello

Item {
    id: grid

    property var apps: []  // the model's list values, in order
    // A list kept by id elsewhere; when set, `apps` is not read.
    property AppListModel source: null
    // One card, with an `app` property; the grid sets its app and width.
    property Component card
    // The height of a card before it is made.
    property real cardHeight: 106
    property real minimumWidth: 340
    property real spacing: 18
    property real maximumWidth: 580
    property real springResponse: 0.4
    property real springDamping: 0.85
    property Flickable scroller: null

    readonly property var columns: Cards.columns(width, minimumWidth, spacing, maximumWidth)
    readonly property alias count: repeater.count
    readonly property AppListModel listModel: source ?? list
    readonly property int springDuration: Design.springDuration(springResponse, springDamping)
    readonly property var springEasing: Design.springCurve(springResponse, springDamping)
    property bool settled: false

    // The band of the grid, in its own coordinates, whose cards exist, moved in steps of a
    // quarter page so that scrolling re-evaluates the places only now and then.
    readonly property real step: scroller ? Math.max(100, scroller.height / 4) : 0
    readonly property real topInPage: {
        if (!scroller)
            return 0
        // Read so the place is worked out again when the page's layout changes.
        scroller.contentHeight; grid.y; grid.height
        return grid.mapToItem(scroller.contentItem, 0, 0).y
    }
    readonly property real bandTop: scroller
        ? Math.floor((scroller.contentY - 3 * scroller.height - topInPage) / step) * step : -Infinity
    readonly property real bandBottom: scroller
        ? Math.ceil((scroller.contentY + 4 * scroller.height - topInPage) / step) * step : Infinity

    // The card at `index`; null while its place is out of the band.
    function itemAt(index) {
        const place = repeater.itemAt(index)
        return place ? place.card : null
    }

    implicitHeight: positioner.height

    AppListModel {
        id: list
        apps: grid.source ? [] : grid.apps
    }

    Grid {
        id: positioner
        // The columns' whole width, however many cards the rows hold: the grid's own width
        // unless the columns are at their widest.
        readonly property real span: grid.columns.count * grid.columns.width
                                     + (grid.columns.count - 1) * grid.spacing
        x: Math.floor(Math.max(0, grid.width - span) / 2)
        columns: grid.columns.count
        columnSpacing: grid.spacing
        rowSpacing: grid.spacing
        onPositioningComplete: if (grid.count > 0) grid.settled = true

        move: Transition {
            enabled: !Appearance.reduceMotion
            NumberAnimation { properties: "x,y"; duration: grid.springDuration; easing: grid.springEasing }
        }
        Repeater {
            id: repeater
            model: grid.listModel
            delegate: Item {
                id: place
                required property var model
                required property int index
                // A removed row empties its model just before the place goes.
                readonly property var app: model ? model.app : ({})
                // Where the place's row lies, worked out from its index: the positioner
                // places it only later (and may be gliding it there).
                readonly property real rowTop: Math.floor(index / grid.columns.count) * (grid.cardHeight + grid.spacing)
                readonly property bool near: rowTop + grid.cardHeight >= grid.bandTop && rowTop <= grid.bandBottom
                property Item card: null

                objectName: "cardPlace"
                // Whole pixels, so a card drawn into a texture shows it one to one.
                width: Math.floor(grid.columns.width)
                height: card ? card.height : grid.cardHeight

                // Made with the app it shows, so the card's first state is its app's own
                // (an action button seeing its action change would take it for a finish).
                function update() {
                    if (near && !card) {
                        card = grid.card.createObject(place, { app: place.app })
                        card.app = Qt.binding(() => place.app)
                        card.width = Qt.binding(() => place.width)
                    } else if (!near && card) {
                        card.destroy()
                        card = null
                    }
                }
                onNearChanged: update()
                Component.onCompleted: update()
            }
            // The first cards come with the page; only later ones fade in.
            onItemAdded: (index, place) => {
                if (grid.settled && !Appearance.reduceMotion && place.card && place.card.fadeIn)
                    place.card.fadeIn(grid.springDuration, grid.springEasing)
            }
        }
    }
}
