// The maker's mark on its 32-unit grid, and the tile's initial.
import QtQuick
import QtTest
import Zembrot.Pello

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: markComponent
        ZembrotMark {}
    }
    Component {
        id: tileComponent
        AppTile { size: 64 }
    }

    TestCase {
        name: "Icons"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function test_markSquares_data() {
            return [
                { tag: "32 points: unit 1", size: 32, unit: 1 },
                { tag: "64 points doubles every length", size: 64, unit: 2 },
                { tag: "bare", size: 32, unit: 1, tile: false }
            ]
        }
        function test_markSquares(data) {
            const mark = createTemporaryObject(markComponent, root,
                                               { size: data.size, tile: data.tile !== false })
            compare(mark.width, data.size)
            const offsets = [8, 10.5, 13], alphas = [0.45, 0.7, 1.0]
            for (let i = 0; i < 3; ++i) {
                const square = findChild(mark, "square" + i)
                compare(square.x, offsets[i] * data.unit)
                compare(square.y, offsets[i] * data.unit)
                compare(square.width, 11 * data.unit)
                compare(square.height, 11 * data.unit)
                compare(square.radius, 3 * data.unit)
                fuzzyCompare(square.color.a, alphas[i], 0.01)
            }
            compare(findChild(mark, "tile").visible, data.tile !== false)
        }

        function test_tileInitial_data() {
            return [
                { tag: "ß", name: "ßeta", initial: "SS" },
                { tag: "empty", name: "", initial: "?" },
                { tag: "é", name: "éclair", initial: "É" }
            ]
        }
        function test_tileInitial(data) {
            const tile = createTemporaryObject(tileComponent, root, { name: data.name, accent: "#5b54f" })
            compare(findChild(tile, "initial").text, data.initial)
        }
    }
}
