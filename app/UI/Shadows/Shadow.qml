// A soft shadow of a rounded shape the size of this item, moved by the offset. Put it
// below the shape it belongs to; it spills past the item by the blur's reach.
import QtQuick
import Zembrot.Pello

Item {
    id: shadow

    property real radius: 0
    property real blur: 0
    property color color: "black"
    property real offsetX: 0
    property real offsetY: 0

    readonly property var patch: Shadows.patch(width, height, radius, blur, color)

    Accessible.ignored: true

    BorderImage {
        x: shadow.offsetX - shadow.patch.reach
        y: shadow.offsetY - shadow.patch.reach
        width: shadow.width + 2 * shadow.patch.reach
        height: shadow.height + 2 * shadow.patch.reach
        visible: shadow.color.a > 0 && shadow.width > 0 && shadow.height > 0
        opacity: shadow.color.a
        source: shadow.patch.source
        border.left: shadow.patch.border
        border.right: shadow.patch.border
        border.top: shadow.patch.border
        border.bottom: shadow.patch.border
        smooth: true
    }
}
