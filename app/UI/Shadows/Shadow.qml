// A soft shadow of a rounded shape the size of this item, moved by the offset. Put it
// below the shape it belongs to; it spills past the item by the blur's reach. Its image is
// made at the device pixel ratio of the screen it is on.
import QtQuick
import Zembrot.Pello

Item {
    id: shadow

    property real radius: 0
    property real blur: 0
    property color color: "black"
    property real offsetX: 0
    property real offsetY: 0

    readonly property var patch: Shadows.patch(width, height, radius, blur, color,
                                               Screen.devicePixelRatio)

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
        // Drawn pixel for pixel: the corners at their size, the rest stretched only along
        // where it is flat. (Smoothing would bleed a neighbouring piece into each edge on
        // screens of a fractional ratio.)
        smooth: false
    }
}
