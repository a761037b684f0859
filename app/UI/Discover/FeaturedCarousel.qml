// The featured apps as cards one page wide, paged sideways and settling on whole cards,
// with a dot per app below when there are two or more. `current` is the id of the card in
// view (empty for the first); pressing a dot scrolls to its card. A list that shrinks
// under the card in view leaves the pager on a card that is still there, and its dot is
// the wide one. A vertical wheel scrolls the page, never the pager.
import QtQuick
import Zembrot.Pello

Item {
    id: carousel

    property AppListModel apps: null
    property var pello: null
    property string current: ""
    // The scrolling page around the carousel, which a vertical wheel over the cards scrolls.
    property Flickable scroller: null

    readonly property alias pager: pager
    readonly property int count: apps ? apps.count : 0
    readonly property int currentIndex: pager.currentIndex

    implicitHeight: 360 + (dots.visible ? 14 + dots.height : 0)

    // Writing `current` scrolls to that card; an id the list doesn't hold changes nothing.
    onCurrentChanged: {
        const index = apps ? apps.indexOfId(current) : -1
        if (index >= 0 && index !== pager.currentIndex)
            pager.currentIndex = index
    }

    function scrollPage(event) {
        if (!scroller)
            return
        // Pixels from a touchpad, else three 20-pixel lines a notch, as the page scrolls itself.
        const delta = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
        const bottom = Math.max(0, scroller.contentHeight - scroller.height)
        scroller.contentY = Math.max(0, Math.min(bottom, scroller.contentY - delta))
    }

    ListView {
        id: pager
        objectName: "featuredPager"
        // 24 more above and below, inside the clip, for the cards' shadows.
        y: -24
        width: carousel.width
        height: 360 + 48
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: width
        highlightMoveDuration: Design.springDuration(0.5, 0.88)
        highlightMoveVelocity: -1
        boundsBehavior: Flickable.StopAtBounds
        spacing: 20
        clip: true
        cacheBuffer: Math.max(0, width * 4)
        model: carousel.apps

        // The card in view is the current one, however it got there.
        onCurrentIndexChanged: {
            const id = carousel.apps ? carousel.apps.idAt(currentIndex) : ""
            if (id !== "" && (carousel.current !== "" || currentIndex !== 0))
                carousel.current = id
        }
        onCountChanged: {
            // A list that lost the current card: the pager's index stays in range, and
            // `current` follows the card now in view.
            if (count > 0 && carousel.current !== "" && carousel.apps.indexOfId(carousel.current) < 0)
                carousel.current = carousel.apps.idAt(Math.min(currentIndex, count - 1))
        }

        delegate: Item {
            id: page
            required property var model
            required property int index
            width: pager.width
            height: pager.height

            FeaturedCard {
                objectName: "featuredCard"
                // Drawn, and offered to assistive technology, only while some of it is in
                // view: a card paged away is reached through its dot, not read out as if
                // it were on the screen.
                visible: page.x + page.width > pager.contentX && page.x < pager.contentX + pager.width
                y: 24
                width: parent.width
                height: 360
                app: parent.model.app
                pello: carousel.pello
            }
        }

        // A horizontal list would take a vertical wheel for sideways paging; up and down
        // belong to the page around the carousel.
        WheelHandler {
            objectName: "featuredWheel"
            orientation: Qt.Vertical
            target: null
            onWheel: (event) => carousel.scrollPage(event)
        }
    }

    Row {
        id: dots
        objectName: "featuredDots"
        visible: carousel.count >= 2
        anchors.horizontalCenter: parent.horizontalCenter
        y: 360 + 14
        spacing: 7

        Repeater {
            id: dotRepeater
            model: carousel.apps
            delegate: Dot {}
        }
    }

    component Dot: Item {
        id: dot
        required property var model
        required property int index
        // Before the pager has an index, the first card is the one in view.
        readonly property bool isCurrent: index === Math.max(0, pager.currentIndex)
        readonly property int springDuration: Design.springDuration(0.35, 1.0)

        objectName: "featuredDot"
        width: isCurrent ? 22 : 7
        height: 7 + 8
        Behavior on width {
            NumberAnimation { duration: dot.springDuration; easing: Design.springCurve(0.35, 1.0) }
        }

        Accessible.role: Accessible.Button
        Accessible.name: L10n.f("a11y.showFeatured", [dot.model.name ?? ""])
        Accessible.selected: isCurrent
        Accessible.onPressAction: press()

        function press() {
            carousel.current = dot.model.id
        }

        Rectangle {
            y: 4
            width: parent.width
            height: 7
            radius: 3.5
            color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, dot.isCurrent ? 0.65 : 0.18)
            Behavior on color {
                ColorAnimation { duration: dot.springDuration }
            }
        }
        TapHandler {
            onTapped: dot.press()
        }
    }
}
