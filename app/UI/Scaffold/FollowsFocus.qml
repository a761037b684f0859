// Keeps the keyboard's focus in view: when the focus moves to an item inside `flickable`'s
// content (Tab, or a click), the flickable scrolls the least that shows the item whole
// with `margin` around it (its top, when it is taller than the view), and `topMargin` above
// it where a bar lies over the top of the view.
import QtQuick

Item {
    id: follower

    property Flickable flickable: null
    property real margin: 8
    property real topMargin: margin

    visible: false

    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === flickable.contentItem)
                return true
        }
        return false
    }

    function reveal(item) {
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - topMargin
        const bottom = item.mapToItem(flickable.contentItem, 0, item.height).y + margin
        const last = Math.max(0, flickable.contentHeight - flickable.height)
        let to = flickable.contentY
        if (bottom > to + flickable.height)
            to = bottom - flickable.height
        if (top < to)
            to = top
        flickable.cancelFlick()
        flickable.contentY = Math.max(0, Math.min(last, to))
    }

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() {
            const focused = follower.Window.activeFocusItem
            if (follower.flickable && focused && follower.holds(focused))
                follower.reveal(focused)
        }
    }
}
