// Category chips over the application model: which chip is filled, what a click writes,
// unknown keys, and the selected accessibility state.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 900
    height: 200

    ModelFixture {
        id: fixture
    }
    readonly property var model: fixture.model

    // Three listed apps in three categories, one of them a key without a name of its own.
    readonly property string catalog: JSON.stringify({
        apps: [
            { id: "a", name: "Alpha", category: "utilities", accent: "#3a6ee8", listed: true,
              latestVersion: "1.0", installable: true, available: { version: "1.0" } },
            { id: "b", name: "Bravo", category: "security", accent: "#e0664f", listed: true,
              latestVersion: "1.0", installable: true, available: { version: "1.0" } },
            { id: "c", name: "Charlie", category: "Made-Up", accent: "#2d8a6e", listed: true,
              latestVersion: "1.0", installable: true, available: { version: "1.0" } }
        ]
    })

    SignalSpy {
        id: changes
        target: fixture.model
        signalName: "discoverCategoryChanged"
    }

    Component {
        id: chipsComponent
        CategoryChips { width: 900; pelloModel: model }
    }

    TestCase {
        name: "CategoryChips"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            fixture.load(root.catalog)
            model.discoverCategory = ""
            changes.clear()
        }

        function chipsOf(row) {
            const found = []
            const content = row.contentItem.children[0]
            for (let i = 0; i < content.children.length; ++i)
                if (content.children[i].objectName === "categoryChip") found.push(content.children[i])
            return found
        }

        function chipByCategory(row, category) {
            return chipsOf(row).find(chip => chip.category === category)
        }

        function test_chips_data() {
            return [
                { tag: "no category: All", selected: "" },
                { tag: "utilities", selected: "utilities" },
                { tag: "an unknown key still selects its key", selected: "Made-Up" },
            ]
        }

        function test_chips(data) {
            model.discoverCategory = data.selected
            const row = createTemporaryObject(chipsComponent, root)
            const chips = chipsOf(row)
            compare(chips.length, 4)
            compare(findChild(chips[0], "chipTitle").text, L10n.t("discover.category.all"))
            verify(!findChild(chips[0], "chipSymbol").visible)
            for (const chip of chips) {
                const on = chip.category === data.selected
                compare(chip.selected, on, chip.category)
                compare(chip.Accessible.selected, on, chip.category)
                compare(chip.background.kind, on ? "filled" : "tinted", chip.category)
            }
            const unknown = chipByCategory(row, "Made-Up")
            compare(findChild(unknown, "chipTitle").text, "Apps")
            compare(findChild(unknown, "chipSymbol").name, "square.grid.2x2")
            compare(findChild(unknown, "chipSymbol").symbol.text, "grid_view")
        }

        function test_clickWritesTheKeyOnce() {
            const row = createTemporaryObject(chipsComponent, root)
            const utilities = chipByCategory(row, "utilities")
            mouseClick(utilities)
            compare(model.discoverCategory, "utilities")
            compare(changes.count, 1)
            mouseClick(utilities)
            compare(model.discoverCategory, "utilities")
            compare(changes.count, 1)
            // Keys compare exactly: "Utilities" is not "utilities".
            model.discoverCategory = "Utilities"
            verify(!utilities.selected)
            mouseClick(chipByCategory(row, ""))
            compare(model.discoverCategory, "")
        }
    }
}
