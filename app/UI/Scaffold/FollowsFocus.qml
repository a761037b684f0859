// Keeps the keyboard's focus in view: when the focus moves to an item inside `flickable`'s
// content (Tab, or a click), the flickable scrolls the least that shows the item whole
// with `margin` around it (its top, when it is taller than the view), and `topMargin` above
// it where a bar lies over the top of the view (`coveredTop` of it). It never stops with a
// header (an item that says `keepsWhole`: a screen's or a section's) cut by the view's
// edges: the header is shown whole, or else left out of sight, as far as the item stays
// whole.
import QtQuick

Item {
    id: follower

    property Flickable flickable: null
    property real margin: 8
    property real topMargin: margin
    // How much of the view's top a bar covers.
    property real coveredTop: 0

    visible: false

    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === flickable.contentItem)
                return true
        }
        return false
    }

    // The headers shown under `item`, as their tops and bottoms in the content; none taller
    // than `most`.
    function headers(item, most, out) {
        if (!item || !item.visible || item.opacity <= 0)
            return out
        if (item.keepsWhole === true) {
            const top = item.mapToItem(flickable.contentItem, 0, 0).y
            if (item.height <= most)
                out.push({ top: top, bottom: top + item.height })
            return out
        }
        for (let i = 0; i < item.children.length; ++i)
            headers(item.children[i], most, out)
        return out
    }

    // `to` moved where no header is cut by the view's top or bottom edge, keeping the item
    // (`top` to `bottom`, margins included) whole: each header cut there is shown whole if
    // that keeps the item whole, else moved out of sight if that does.
    function uncut(to, top, bottom, last, blocks) {
        const view = flickable.height
        const fits = at => at >= 0 && at <= last && top >= at && bottom <= at + view
        for (let pass = 0; pass < 8; ++pass) {
            let moved = false
            for (const block of blocks) {
                const upper = to + coveredTop, lower = to + view
                let choices = []
                if (block.top < upper && block.bottom > upper)
                    choices = [Math.max(0, block.top - coveredTop - margin), block.bottom - coveredTop]
                else if (block.top < lower && block.bottom > lower)
                    choices = [Math.min(last, block.bottom + margin - view), block.top - view]
                const chosen = choices.find(fits)
                if (chosen !== undefined && chosen !== to) {
                    to = chosen
                    moved = true
                }
            }
            if (!moved)
                break
        }
        return to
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
        to = Math.max(0, Math.min(last, to))
        const blocks = headers(flickable.contentItem, flickable.height - coveredTop, [])
        flickable.cancelFlick()
        flickable.contentY = uncut(to, top, bottom, last, blocks)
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
