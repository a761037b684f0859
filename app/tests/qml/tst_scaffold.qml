// The page frame, section rows and hover rows: geometry, dividers and clicks.
import QtQuick
import QtQuick.Layouts
import QtTest
import Zembrot.Pello

Item {
    id: root
    width: 1600
    height: 700

    Component {
        id: pageComponent
        ScreenScroll {
            id: page
            anchors.fill: parent
            maxWidth: Theme.column
            spacing: 28
            header: ScreenHeader { title: L10n.t("discover.category.all") }
            Rectangle {
                objectName: "lastContent"
                Layout.fillWidth: true
                implicitHeight: 300
                color: "transparent"
            }
        }
    }

    Component {
        id: subtitledComponent
        ScreenHeader {
            title: L10n.t("discover.title")
            subtitle: L10n.t("discover.subtitle")
            accessory: Text { text: L10n.t("action.retry"); font: Typography.body }
        }
    }
    Component {
        id: emptyComponent
        EmptyStateView { title: L10n.t("library.empty.title") }
    }
    Component {
        id: betaNoteComponent
        BetaNote {}
    }
    Component {
        id: heroComponent
        AppHero {}
    }
    Component {
        id: cardComponent
        AppCard {}
    }
    Component {
        id: probeComponent
        Text {
            property real lastLine: 0
            wrapMode: Text.Wrap
            onLineLaidOut: line => { if (line.isLast) lastLine = line.implicitWidth }
        }
    }
    Component {
        id: metricsComponent
        TextMetrics {}
    }

    Component {
        id: headerComponent
        ScreenHeader {
            width: 600
            title: L10n.t("discover.category.all")
            accessory: Text { text: L10n.t("action.retry"); font: Typography.body }
        }
    }

    ListModel { id: fruit }

    Component {
        id: listComponent
        ColumnLayout {
            width: 400
            spacing: 0
            DividedForEach {
                model: fruit
                inset: 20
                row: Text { text: model.name; height: 30 }
            }
        }
    }

    Component {
        id: rowComponent
        HoverRow {
            width: 300
            Text { text: L10n.t("action.retry") }
        }
    }

    TestCase {
        name: "Scaffold"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function xInRoot(item) { return item.mapToItem(root, 0, 0).x }

        function test_column_data() {
            return [
                { tag: "wide", width: 1600, columnWidth: 1120, columnX: 240, textX: 276 },
                { tag: "narrow", width: 800, columnWidth: 800, columnX: 0, textX: 36 },
            ]
        }

        function test_column(data) {
            root.width = data.width
            const page = createTemporaryObject(pageComponent, root)
            waitForRendering(page)
            const column = findChild(page, "screenColumn")
            compare(column.width, data.columnWidth)
            compare(xInRoot(column), data.columnX)
            compare(xInRoot(findChild(page, "headerTitle")), data.textX)
            // The header 8 below the top, 40 below the last content.
            const header = findChild(page, "screenHeader")
            compare(header.mapToItem(column, 0, 0).y, 8)
            const last = findChild(page, "lastContent")
            const lastBottom = last.mapToItem(column, 0, last.height).y
            compare(page.flickable.contentHeight - lastBottom, 40)
            // The backdrop spans the whole window.
            compare(page.width, data.width)
            root.width = 1600
        }

        function test_accessoryOnTitleBaseline() {
            const header = createTemporaryObject(headerComponent, root)
            const title = findChild(header, "headerTitle")
            const accessory = findChild(header, "headerAccessory").item
            compare(accessory.mapToItem(header, 0, accessory.baselineOffset).y,
                    title.mapToItem(header, 0, title.baselineOffset).y)
            verify(accessory.mapToItem(header, 0, 0).x + accessory.width <= header.width)
        }

        // However wide its room, a wrapped subtitle's or body text's last line holds more than
        // its last word: a copy laid out at the text's width says how wide that line is.
        function test_aSubtitleNeverEndsInAWordAlone_data() {
            return [
                { tag: "a header's subtitle", component: subtitledComponent, text: "headerSubtitle" },
                { tag: "an empty state's detail", component: emptyComponent, text: "emptyDetail",
                  properties: { detail: L10n.t("library.empty.detail") } },
                { tag: "an empty state's longer detail", component: emptyComponent, text: "emptyDetail",
                  properties: { detail: L10n.t("account.signedOut.detail") } },
                { tag: "the beta note", component: betaNoteComponent, text: "betaNoteDetail",
                  properties: { title: L10n.t("app.beta.title"), detail: L10n.f("app.beta.detail", ["Atlas"]) } },
                // From the page's narrowest, beside the icon.
                { tag: "the App page's tagline", component: heroComponent, text: "heroTagline", from: 560, to: 1200,
                  properties: { app: { name: "Quill", tagline: "A calm place to write long documents, with outlines and notes." } } },
                // A card between the grid's narrowest and widest, where the tagline takes two lines.
                { tag: "a card's tagline", component: cardComponent, text: "cardTagline", from: 400, to: 620,
                  properties: { app: { name: "Quill", tagline: "A calm place to write long documents, with outlines and notes." } } },
            ]
        }
        function test_aSubtitleNeverEndsInAWordAlone(data) {
            const holder = createTemporaryObject(data.component, root, data.properties || {})
            const subtitle = findChild(holder, data.text)
            const probe = createTemporaryObject(probeComponent, root, { font: subtitle.font })
            const word = createTemporaryObject(metricsComponent, root, { font: subtitle.font })
            word.text = subtitle.text.split(" ").pop()
            let wrapped = 0
            for (let width = data.from ?? 260; width <= (data.to ?? 900); width += 5) {
                holder.width = width
                if (subtitle.lineCount < 2)
                    continue
                ++wrapped
                probe.text = subtitle.text
                probe.width = subtitle.width
                compare(probe.lineCount, subtitle.lineCount, "at " + width)
                verify(probe.lastLine > word.advanceWidth + 1,
                       "at " + width + " the last line is " + probe.lastLine + " wide, the last word " + word.advanceWidth)
            }
            verify(wrapped > 20, "wrapped at " + wrapped + " widths")
        }

        function visibleDividers(list) {
            let count = 0
            for (let i = 0; i < list.children.length; ++i) {
                const entry = list.children[i]
                for (let j = 0; j < entry.children.length; ++j)
                    if (entry.children[j].objectName === "rowDivider" && entry.children[j].visible) ++count
            }
            return count
        }

        function entryOf(list, name) {
            for (let i = 0; i < list.children.length; ++i) {
                const entry = list.children[i]
                for (let j = 0; j < entry.children.length; ++j) {
                    const loader = entry.children[j]
                    if (loader.item && loader.item.text === name) return entry
                }
            }
            return null
        }

        function dividerOf(entry) {
            for (let j = 0; j < entry.children.length; ++j)
                if (entry.children[j].objectName === "rowDivider") return entry.children[j]
            return null
        }

        function test_dividers_data() {
            return [
                { tag: "none", rows: 0, dividers: 0 },
                { tag: "one", rows: 1, dividers: 0 },
                { tag: "four", rows: 4, dividers: 3 },
            ]
        }

        function test_dividers(data) {
            fruit.clear()
            for (let i = 0; i < data.rows; ++i) fruit.append({ name: "row" + i })
            const list = createTemporaryObject(listComponent, root)
            compare(visibleDividers(list), data.dividers)
            if (data.rows !== 4) return
            const first = entryOf(list, "row0")
            const moved = entryOf(list, "row3")
            verify(!dividerOf(first).visible)
            verify(dividerOf(moved).visible)
            compare(dividerOf(moved).x, 0)
            compare(dividerOf(moved).children[0].x, 20)
            fruit.move(3, 0, 1)
            // The same delegates, their dividers following the position.
            compare(entryOf(list, "row3"), moved)
            verify(!dividerOf(moved).visible)
            verify(dividerOf(first).visible)
            compare(visibleDividers(list), 3)
        }

        function test_hoverRow_data() {
            return [
                { tag: "without an action", withAction: false },
                { tag: "with an action", withAction: true },
            ]
        }

        function test_hoverRow(data) {
            let runs = 0
            const row = createTemporaryObject(rowComponent, root,
                                              data.withAction ? { action: () => { ++runs } } : {})
            const highlight = findChild(row, "hoverHighlight")
            mouseMove(row, 150, row.height / 2)
            if (data.withAction)
                tryCompare(highlight, "opacity", 1, 5000)
            else {
                wait(250)
                compare(highlight.opacity, 0)
            }
            // Padding: 18 at the sides, 12 above and below.
            compare(row.height, row.children[1].childrenRect.height + 24)
            mouseClick(row, 150, row.height / 2)
            mouseClick(row, 5, 2)
            compare(runs, data.withAction ? 2 : 0)
            mouseMove(root, 1500, 650)
            tryCompare(highlight, "opacity", 0, 5000)
        }
    }
}
