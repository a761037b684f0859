// The Discover screen over the central model and the fake engine (and, for a set-up
// fault, the fallback engine): which of its states and entries shows for a snapshot and a
// search text, Retry asking for a check, and the featured carousel's pages, dots, wheel,
// hover and clicks.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1100
    height: 700

    ModelFixture {
        id: fixture
    }
    FallbackModelFixture {
        id: fallback
    }
    WindowShell {
        id: shell
        model: fixture.model
    }
    WindowShell {
        id: fallbackShell
        model: fallback.model
    }
    AccessibilityProbe {
        id: accessibility
    }
    ImageServer {
        id: images
    }

    function app(id, name, more) {
        return Object.assign({ id: id, name: name, tagline: name + " does things", category: "productivity",
                               accent: "#3a6ee8", listed: true, latestVersion: "1.0", installable: true,
                               available: { version: "1.0" } }, more || {})
    }
    readonly property var listed: [app("a", "Alpha"), app("b", "Bravo", { category: "writing" }),
                                   app("c", "Charlie", { latestVersion: undefined, available: undefined })]

    Component {
        id: discoverComponent
        DiscoverView {
            width: root.width
            height: root.height
        }
    }
    Component {
        id: carouselComponent
        FeaturedCarousel {
            width: 1000
            pello: fixture.model
            apps: fixture.model.lists.featured
        }
    }

    // Every entry the screen may show, by the name its item carries.
    readonly property var entries: ["headerSubtitle", "offlineBanner", "discoverResults", "noResults",
                                    "discoverBrowse", "featuredCarousel", "appsSection", "categoryChips",
                                    "comingSoonSection", "offlineNotice", "discoverLoading"]

    TestCase {
        name: "DiscoverStates"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            fixture.model.searchText = ""
            fixture.model.discoverCategory = ""
        }

        function shown(view) {
            const names = []
            for (const name of root.entries) {
                const item = findChild(view, name)
                if (item && item.visible)
                    names.push(name)
            }
            return names
        }

        function test_states_data() {
            const offline = (error) => ({ catalog: { offline: true, error: error } })
            return [
                { tag: "spaces and tabs are no search", snapshot: { apps: root.listed }, search: " \t ",
                  shown: ["headerSubtitle", "discoverBrowse", "featuredCarousel", "appsSection",
                          "categoryChips", "comingSoonSection"] },
                { tag: "a line break is a search", snapshot: { apps: root.listed }, search: "\n",
                  shown: ["noResults"], title: "No apps match “\n”" },
                { tag: "no match, as typed", snapshot: { apps: root.listed }, search: "  zz ",
                  shown: ["noResults"], title: "No apps match “  zz ”" },
                { tag: "a match", snapshot: { apps: root.listed }, search: "brav", shown: ["discoverResults"] },
                { tag: "a search with nothing listed", snapshot: offline(), search: "a",
                  shown: ["noResults"], title: "No apps match “a”" },
                { tag: "offline before a fetch: config", snapshot: offline({ code: "config", message: "m" }),
                  network: false, shown: ["headerSubtitle", "offlineNotice"], retry: true,
                  symbol: "exclamationmark.triangle.fill",
                  title: "Zembrot isn't set up correctly. Try downloading it again." },
                { tag: "offline before a fetch: server", snapshot: offline({ code: "server", message: "m" }),
                  network: false, shown: ["headerSubtitle", "offlineNotice"], retry: true,
                  symbol: "wifi.slash", title: "Connect to the internet to see Zembrot apps." },
                { tag: "offline before a fetch: no error", snapshot: offline(), network: false,
                  shown: ["headerSubtitle", "offlineNotice"], retry: true,
                  symbol: "wifi.slash", title: "Connect to the internet to see Zembrot apps." },
                // The engine's code says "offline" for a refused connection too.
                { tag: "the server out of reach before a fetch",
                  snapshot: offline({ code: "offline", message: "Connection refused" }), network: true,
                  shown: ["headerSubtitle", "offlineNotice"], retry: true, symbol: "icloud.slash",
                  title: "Zembrot can't reach its server to show its apps. Try again in a moment." },
                { tag: "all unlisted, online",
                  snapshot: { apps: [app("a", "Alpha", { listed: false })], catalog: { fetchedAt: 1718000000 } },
                  shown: ["headerSubtitle", "discoverLoading"] },
                { tag: "offline after a fetch",
                  snapshot: { apps: root.listed, catalog: { fetchedAt: 1718000000, offline: true } },
                  network: false, symbol: "wifi.slash", banner: "You're offline. Showing apps as of ",
                  shown: ["headerSubtitle", "offlineBanner", "discoverBrowse", "featuredCarousel", "appsSection",
                          "categoryChips", "comingSoonSection"], retry: true },
                { tag: "the server out of reach after a fetch",
                  snapshot: { apps: root.listed, catalog: { fetchedAt: 1718000000, offline: true } },
                  network: true, symbol: "icloud.slash", banner: "Zembrot can't reach its server. Showing apps as of ",
                  shown: ["headerSubtitle", "offlineBanner", "discoverBrowse", "featuredCarousel", "appsSection",
                          "categoryChips", "comingSoonSection"], retry: true },
                { tag: "all coming soon, one category",
                  snapshot: { apps: [app("c", "Charlie", { latestVersion: undefined, available: undefined }),
                                     app("d", "Delta", { latestVersion: undefined, available: undefined })] },
                  shown: ["headerSubtitle", "discoverBrowse", "comingSoonSection"] },
                { tag: "the fallback engine", fallback: true,
                  shown: ["headerSubtitle", "offlineNotice"], retry: true,
                  symbol: "exclamationmark.triangle.fill",
                  title: "Zembrot isn't set up correctly. Try downloading it again." },
            ]
        }
        function test_states(data) {
            const fixtureOf = data.fallback ? fallback : fixture
            if (!data.fallback) {
                fixture.setNetwork(data.network ?? null)
                fixture.load(JSON.stringify(data.snapshot))
            }
            fixture.model.searchText = data.search ?? ""
            const view = createTemporaryObject(discoverComponent, root,
                                               { model: fixtureOf.model, shell: data.fallback ? fallbackShell : shell })
            compare(shown(view), data.shown)

            if (data.shown.indexOf("noResults") >= 0) {
                const notice = findChild(view, "noResults")
                compare(findChild(notice, "unavailableSymbol").name, "magnifyingglass")
                compare(findChild(notice, "unavailableTitle").text, data.title)
                verify(notice.height >= 280)
            }
            if (data.shown.indexOf("offlineNotice") >= 0) {
                const notice = findChild(view, "offlineNotice")
                compare(findChild(notice, "unavailableSymbol").name, data.symbol)
                compare(findChild(notice, "unavailableTitle").text, data.title)
                verify(notice.height >= 320)
            }
            if (data.shown.indexOf("discoverLoading") >= 0) {
                verify(findChild(view, "loadingSpinner").visible)
                compare(findChild(view, "loadingText").text, "Loading apps…")
            }
            if (data.shown.indexOf("offlineBanner") >= 0) {
                const banner = findChild(view, "offlineBanner")
                verify(banner.mapToItem(view, 0, 0).y < findChild(view, "discoverBrowse").mapToItem(view, 0, 0).y)
                verify(findChild(banner, "bannerText").text.startsWith(data.banner), findChild(banner, "bannerText").text)
                compare(findChild(banner, "bannerSymbol").name, data.symbol)
            }
            if (data.retry) {
                // The notice's Retry, or the banner's: one check each press, nothing else.
                const button = findChild(view, data.shown.indexOf("offlineNotice") >= 0 ? "offlineRetry" : "bannerRetry")
                const checks = () => fixtureOf.commands().filter(c => c === "checkForUpdates").length
                const before = checks()
                const commands = fixtureOf.commands().length
                mouseClick(button)
                compare(checks(), before + 1)
                verify(accessibility.press(button))
                compare(checks(), before + 2)
                compare(fixtureOf.commands().length, commands + 2)
            }
        }

        function test_theSubtitleGoesWhileSearching() {
            fixture.load(JSON.stringify({ apps: root.listed }))
            const view = createTemporaryObject(discoverComponent, root, { model: fixture.model, shell: shell })
            const subtitle = findChild(view, "headerSubtitle")
            verify(subtitle.visible)
            fixture.model.searchText = "alp"
            verify(!subtitle.visible)
            fixture.model.searchText = " "
            verify(subtitle.visible)
        }

        // A category with no app left keeps the section, its header and the chips.
        function test_anEmptyCategoryKeepsTheSection() {
            fixture.load(JSON.stringify({ apps: root.listed }))
            const view = createTemporaryObject(discoverComponent, root, { model: fixture.model, shell: shell })
            fixture.model.discoverCategory = "writing"
            fixture.load(JSON.stringify({ apps: [root.listed[1], app("e", "Echo", { category: "finance" })] }))
            fixture.model.discoverCategory = "productivity"
            compare(findChild(view, "discoverGrid").count, 0)
            verify(findChild(view, "appsSection").visible)
        }
    }

    TestCase {
        name: "FeaturedCarousel"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
            fixture.model.path = []
            mouseMove(root, root.width - 1, root.height - 1)
        }
        function cleanup() {
            Appearance.reduceMotion = false
        }

        function load(ids) {
            fixture.load(JSON.stringify({ apps: ids.map(id => app(id, "App " + id)) }))
        }
        function dots(carousel) {
            const found = []
            const row = findChild(carousel, "featuredDots")
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].objectName === "featuredDot")
                    found.push(row.children[i])
            return found
        }
        function wide(carousel) {
            return dots(carousel).filter(dot => dot.width === 22).length
        }
        function shownCards(carousel) {
            const ids = []
            const pager = carousel.pager
            for (let i = 0; i < pager.count; ++i) {
                const page = pager.itemAtIndex(i)
                const card = page ? findChild(page, "featuredCard") : null
                if (card && card.visible)
                    ids.push(card.app.id)
            }
            return ids
        }
        function cardInView(carousel) {
            const pager = carousel.pager
            const item = pager.itemAt(pager.contentX + pager.width / 2, pager.height / 2)
            return item ? item.model.id : ""
        }

        function test_oneAppHasNoDots() {
            load(["a"])
            const carousel = createTemporaryObject(carouselComponent, root)
            compare(carousel.count, 1)
            verify(!findChild(carousel, "featuredDots").visible)
            compare(carousel.implicitHeight, 360)
        }

        function test_dots() {
            load(["id1", "id2", "id3"])
            const carousel = createTemporaryObject(carouselComponent, root)
            const all = dots(carousel)
            compare(all.length, 3)
            tryCompare(all[0], "width", 22)
            compare(all[1].width, 7)
            verify(all[0].Accessible.selected)
            compare(all[2].Accessible.name, "Show App id3")
            mouseClick(all[2])
            compare(carousel.current, "id3")
            compare(carousel.currentIndex, 2)
            tryCompare(all[2], "width", 22)
            tryVerify(() => cardInView(carousel) === "id3" && !carousel.pager.moving)
            compare(wide(carousel), 1)
            // Once the pager settles, only the card in view is drawn and read out.
            tryVerify(() => JSON.stringify(shownCards(carousel)) === JSON.stringify(["id3"]), 5000,
                      "only id3 shown")
            // An assistive technology's Press does the same.
            verify(accessibility.press(all[0]))
            compare(carousel.current, "id1")
            tryVerify(() => cardInView(carousel) === "id1" && !carousel.pager.moving)
        }

        function test_theListShrinksUnderTheCardInView() {
            load(["a", "b", "c"])
            const carousel = createTemporaryObject(carouselComponent, root)
            carousel.current = "c"
            tryVerify(() => cardInView(carousel) === "c" && !carousel.pager.moving)
            load(["a", "b"])
            compare(carousel.count, 2)
            tryVerify(() => wide(carousel) === 1 && !carousel.pager.moving)
            compare(dots(carousel)[carousel.currentIndex].width, 22)
            compare(cardInView(carousel), carousel.apps.idAt(carousel.currentIndex))
            compare(carousel.current, cardInView(carousel))
        }

        function test_clicksOpenThePage() {
            load(["a", "b"])
            const carousel = createTemporaryObject(carouselComponent, root)
            const card = findChild(carousel, "featuredCard")
            compare(card.app.id, "a")
            fixture.model.path = ["other", "more"]
            mouseClick(card, card.width - 40, 40)
            compare(fixture.model.path, ["a"])
            fixture.model.path = ["other"]
            mouseClick(findChild(card, "featuredLearnMore"))
            compare(fixture.model.path, ["a"])
            fixture.model.path = ["other"]
            verify(accessibility.press(card))
            compare(fixture.model.path, ["a"])
            // The action is the app's own: Get installs and leaves the path alone.
            fixture.model.path = ["other"]
            const action = findChild(findChild(card, "featuredAction"), "actionCapsule")
            verify(accessibility.press(action))
            verify(fixture.commands().indexOf("install a") >= 0, fixture.commands())
            compare(fixture.model.path, ["other"])
        }

        function test_hover_data() {
            return [{ tag: "motion", reduce: false, rotation: -2 },
                    { tag: "reduce motion", reduce: true, rotation: -7 }]
        }
        function test_hover(data) {
            Appearance.reduceMotion = data.reduce
            load(["a"])
            const carousel = createTemporaryObject(carouselComponent, root)
            const card = findChild(carousel, "featuredCard")
            const icon = findChild(card, "featuredRingIcon")
            verify(icon.visible, "an app without screenshots has the rings")
            compare(icon.rotation, -7)
            mouseMove(card, card.width - 60, 60)
            tryCompare(card, "hovering", true)
            tryCompare(icon, "rotation", data.rotation)
            if (data.reduce) {
                wait(0)
                compare(icon.scale, 1)
            }
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(icon, "rotation", -7)
        }

        function test_aVerticalWheelScrollsThePage() {
            load(["a", "b", "c"])
            const view = createTemporaryObject(discoverComponent, root, { model: fixture.model, shell: shell })
            const carousel = findChild(view, "featuredCarousel")
            const card = findChild(carousel, "featuredCard")
            // Laid out taller than the window.
            tryVerify(() => view.flickable.contentHeight > view.flickable.height + 60)
            compare(view.flickable.contentY, 0)
            mouseWheel(card, card.width - 60, 100, 0, -120)
            tryVerify(() => view.flickable.contentY > 0)
            compare(carousel.pager.contentX, 0)
            compare(carousel.currentIndex, 0)
        }

        // A card too narrow for the texts and the artwork side by side pushes the artwork
        // out to the right rather than under the texts.
        function test_theArtworkGivesWayToTheTexts_data() {
            return [{ tag: "wide", width: 1000, moved: false, shown: true },
                    { tag: "narrow", width: 496, moved: true, shown: true },
                    { tag: "too narrow for the icon", width: 330, moved: true, shown: false }]
        }
        function test_theArtworkGivesWayToTheTexts(data) {
            images.addImage("/wide.png", "steelblue", 1600, 1000)
            fixture.load(JSON.stringify({ apps: [app("a", "Alpha", { screenshots: [
                { url: images.url("/wide.png").toString(), width: 1600, height: 1000 }] })] }))
            const carousel = createTemporaryObject(carouselComponent, root, { width: data.width })
            const card = findChild(carousel, "featuredCard")
            const shot = findChild(card, "featuredScreenshot")
            // Let the picture arrive and finish its fade before the card goes.
            tryCompare(findChild(shot, "featuredImage"), "shown", 1)
            compare(shot.visible, data.shown)
            if (!data.shown) {
                verify(shot.x + 52 > card.width)
                return
            }
            const natural = data.width + 60 - 480
            compare(shot.width, 480)
            if (data.moved) {
                const tagline = findChild(card, "featuredTagline")
                verify(shot.x - 52 >= tagline.mapToItem(card, 0, 0).x + tagline.contentWidth, shot.x)
            } else {
                compare(shot.x, natural)
            }
        }

        // Texts from the catalog are shown as they are, and a colour that isn't one gives
        // the fallback palette.
        function test_badInput() {
            fixture.load(JSON.stringify({ apps: [app("x", "<b>X</b>", { tagline: "<i>tag</i>", accent: "#zzz" })] }))
            const carousel = createTemporaryObject(carouselComponent, root)
            const card = findChild(carousel, "featuredCard")
            compare(findChild(card, "featuredName").text, "<b>X</b>")
            compare(findChild(card, "featuredName").textFormat, Text.PlainText)
            compare(findChild(card, "featuredTagline").text, "<i>tag</i>")
            compare(findChild(card, "featuredTagline").textFormat, Text.PlainText)
            const base = Cards.paletteBase("#zzz")
            fuzzyCompare(base.r, 0.36, 0.003)
            fuzzyCompare(base.g, 0.33, 0.003)
            fuzzyCompare(base.b, 0.94, 0.003)
            // The fallback colour is dark: the card writes in white.
            compare(card.ink, Qt.rgba(1, 1, 1, 1))
        }
    }
}
