// The error callout and the offline banner: the clipboard, the recovery button, wrapping
// and Retry; the empty state's fan and tile.
import QtQuick
import QtTest
import Zembrot.Pello

Item {
    id: root
    width: 800
    height: 700

    Component {
        id: calloutComponent
        ErrorCallout { width: 600 }
    }
    Component {
        id: bannerComponent
        OfflineBanner { width: 600 }
    }
    Component {
        id: emptyComponent
        EmptyStateView { width: 700 }
    }
    // Reads the clipboard back the way a user would: by pasting.
    Component {
        id: pasteComponent
        TextEdit { text: "before" }
    }

    TestCase {
        name: "Notices"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function clipboard() {
            const edit = createTemporaryObject(pasteComponent, root)
            edit.selectAll()
            edit.paste()
            return edit.text
        }

        function click(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function test_copyDetails_data() {
            return [
                { tag: "details", details: "E42 at line 7\n\tin the verifier" },
                { tag: "empty details", details: "" },
            ]
        }

        function test_copyDetails(data) {
            Scaffold.copyText("something else")
            const callout = createTemporaryObject(calloutComponent, root,
                                                  { message: "It failed.", details: data.details })
            const copy = findChild(callout, "calloutCopyDetails")
            verify(copy.visible)
            click(copy)
            // Pasting empty text leaves the field as it was; either way the old text is gone.
            compare(clipboard(), data.details === "" ? "before" : data.details)
        }

        function test_recoveryButton_data() {
            return [
                { tag: "title and action", props: { actionTitle: "Try Again", action: () => {} }, shown: true },
                { tag: "title only", props: { actionTitle: "Try Again" }, shown: false },
                { tag: "action only", props: { action: () => {} }, shown: false },
                { tag: "neither", props: {}, shown: false },
            ]
        }

        function test_recoveryButton(data) {
            const props = Object.assign({ message: "It failed." }, data.props)
            const callout = createTemporaryObject(calloutComponent, root, props)
            compare(findChild(callout, "calloutAction").visible, data.shown)
            verify(!findChild(callout, "calloutCopyDetails").visible)
        }

        function test_recoveryRunsItsAction() {
            let runs = 0
            const callout = createTemporaryObject(calloutComponent, root,
                                                  { message: "It failed.", actionTitle: "Try Again",
                                                    action: () => { ++runs } })
            click(findChild(callout, "calloutAction"))
            compare(runs, 1)
        }

        function test_longMessageWraps() {
            const longMessage = "The download of the update could not be verified against its signature. ".repeat(8)
            const callout = createTemporaryObject(calloutComponent, root, { message: longMessage })
            const message = findChild(callout, "calloutMessage")
            verify(message.lineCount > 2)
            compare(message.text, longMessage)
            verify(message.contentHeight <= message.height)
            tryVerify(() => callout.height >= message.height + 24)
            verify(message.mapToItem(callout, 0, 0).x + message.width <= callout.width)
        }

        function test_banner_data() {
            const now = 1790000000
            return [
                { tag: "never fetched", fetchedAt: null, now: now,
                  text: "Connect to the internet to see Zembrot apps." },
                { tag: "a day ago", fetchedAt: now - 86400, now: now,
                  text: "You're offline. Showing apps as of yesterday." },
                { tag: "three hours ago", fetchedAt: now - 10800, now: now,
                  text: "You're offline. Showing apps as of 3 hours ago." },
            ]
        }

        function test_banner(data) {
            let retries = 0
            const banner = createTemporaryObject(bannerComponent, root,
                                                 { fetchedAt: data.fetchedAt, now: data.now,
                                                   retry: () => { ++retries } })
            compare(findChild(banner, "bannerText").text, data.text)
            const retry = findChild(banner, "bannerRetry")
            verify(retry.visible)
            click(retry)
            compare(retries, 1)
            click(retry)
            compare(retries, 2)
        }

        function iconsOf(view) {
            const cluster = findChild(view, "emptyCluster")
            const icons = []
            for (let i = 0; i < cluster.children.length; ++i)
                if (cluster.children[i].objectName === "emptyIcon") icons.push(cluster.children[i])
            icons.sort((a, b) => a.index - b.index)
            return icons
        }

        function test_emptyState_data() {
            const app = (n) => ({ id: "app" + n, name: "App " + n, accent: "#5b54f0", iconUrl: "" })
            return [
                { tag: "five apps, a symbol", apps: [1, 2, 3, 4, 5].map(app), symbol: "bag",
                  fan: [[-10, -82, -6, 0.9], [10, 82, -6, 0.9], [-16, -114, 20, 0.65], [16, 114, 20, 0.65]] },
                { tag: "no apps, the mark", apps: [], symbol: "", fan: [] },
            ]
        }

        function test_emptyState(data) {
            const view = createTemporaryObject(emptyComponent, root,
                                               { title: "Nothing here", apps: data.apps, symbol: data.symbol,
                                                 detail: "A detail long enough to wrap over more than one line. ".repeat(6) })
            const cluster = findChild(view, "emptyCluster")
            compare(cluster.height, 124)
            const tile = findChild(view, "emptyTile")
            const icons = iconsOf(view)
            compare(icons.length, data.fan.length)
            for (let i = 0; i < icons.length; ++i) {
                const icon = icons[i]
                const dx = icon.x + icon.width / 2 - (tile.x + tile.width / 2)
                const dy = icon.y + icon.height / 2 - (tile.y + tile.height / 2)
                compare(icon.rotation, data.fan[i][0])
                compare(dx, data.fan[i][1])
                compare(dy, data.fan[i][2])
                fuzzyCompare(icon.opacity, data.fan[i][3], 1e-9)
            }
            compare(findChild(view, "emptyMark").visible, data.symbol === "")
            compare(findChild(view, "emptySymbolTile").visible, data.symbol !== "")
            verify(findChild(view, "emptyDetail").width <= 420)
        }
    }
}
