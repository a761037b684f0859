// Fine noise over an area: one small tile made once per process, repeated at half scale
// (a tile covers 64 × 64). Its strength is the item's opacity.
import QtQuick
import Zembrot.Pello

Item {
    id: grain

    enabled: false
    Accessible.ignored: true
    clip: true

    // Reading the singleton registers the tile's image provider with this engine.
    readonly property var provider: Backdrops

    Image {
        // Drawn at twice the size and scaled down, so each tile pixel is half a unit.
        width: grain.width * 2
        height: grain.height * 2
        scale: 0.5
        transformOrigin: Item.TopLeft
        fillMode: Image.Tile
        smooth: false
        source: "image://grain/tile"
    }
}
