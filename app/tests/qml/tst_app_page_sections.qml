// The app page's sections over a real central model and the fake engine: the screenshot
// gallery and viewer (labels, keys, closing, a list that shrinks or empties), What's New,
// the beta note, the website link, and outside text shown as it was written.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1000
    height: 700

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }
    ImageServer {
        id: server
    }

    // Keys the page lets through reach this item.
    Item {
        id: host
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: (event) => passed.push(event.key)
    }

    Component {
        id: pageComponent
        AppPageView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }

    function shots(count, extra) {
        const list = []
        for (let i = 0; i < count; ++i)
            list.push(Object.assign({ url: server.url("/s" + i + ".png").toString(), width: 1280, height: 800 },
                                    (extra ?? {})[i] ?? {}))
        return list
    }

    function foo(members) {
        return Object.assign({ id: "foo", name: "Foo", tagline: "Does foo things.", category: "writing",
                               accent: "#3a6ee8", listed: true, installable: true, latestVersion: "2.0" },
                             members)
    }

    TestCase {
        name: "AppPageSections"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
            host.passed = []
            for (let i = 0; i < 5; ++i)
                server.addImage("/s" + i + ".png", "#3a6ee8", 64, 40)
        }

        function showPage(app) {
            fixture.load(JSON.stringify({ apps: [app] }))
            const page = createTemporaryObject(pageComponent, host, { appId: app.id })
            verify(page)
            settle(page)
            return page
        }

        function load(app) {
            fixture.load(JSON.stringify({ apps: [app] }))
        }

        // No item under `item` waits to be laid out.
        function laidOut(item) {
            if (isPolishScheduled(item))
                return false
            for (let i = 0; i < item.children.length; ++i)
                if (!laidOut(item.children[i]))
                    return false
            return true
        }

        // Laid out, so sizes, places and the strip's thumbnails are there.
        function settle(page) {
            tryVerify(() => laidOut(page))
        }

        function click(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function thumbnailButton(page, index) {
            const gallery = findChild(page, "gallery")
            const strip = findChild(gallery, "galleryStrip")
            strip.positionViewAtIndex(index, ListView.Contain)
            const thumbnail = findChild(strip, "thumbnail-" + index)
            verify(thumbnail, "thumbnail " + index)
            return findChild(thumbnail, "thumbnailButton")
        }

        function openViewer(page, index) {
            const button = thumbnailButton(page, index)
            click(button)
            compare(page.shownScreenshot, index)
            const viewer = findChild(page, "screenshotViewer")
            tryCompare(viewer, "opacity", 1)
            verify(viewer.activeFocus, "the viewer takes the keys")
            return viewer
        }

        function test_labelsAndCaption() {
            const page = showPage(foo({ screenshots: shots(5, { 0: { alt: "The outline" } }) }))
            compare(thumbnailButton(page, 1).Accessible.name, "Screenshot 2 of 5")
            compare(thumbnailButton(page, 0).Accessible.name, "The outline")

            let viewer = openViewer(page, 0)
            const caption = findChild(viewer, "viewerCaption")
            verify(caption.visible)
            compare(caption.text, "The outline")
            compare(viewer.Accessible.name, "The outline")
            keyClick(Qt.Key_Right)
            compare(page.shownScreenshot, 1)
            verify(!caption.visible)
            compare(viewer.Accessible.name, "Screenshot 2 of 5")
        }

        function test_arrowKeysStopAtTheEndsAndAreTaken() {
            const page = showPage(foo({ screenshots: shots(3) }))
            const viewer = openViewer(page, 2)
            keyClick(Qt.Key_Right)
            compare(page.shownScreenshot, 2)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(page.shownScreenshot, 0)
            keyClick(Qt.Key_Left)
            compare(page.shownScreenshot, 0)
            compare(host.passed, [], "no arrow key reached the page's host")
            verify(!findChild(viewer, "viewerPrevious").enabled)
            compare(findChild(viewer, "viewerPrevious").opacity, 0)
            verify(findChild(viewer, "viewerNext").enabled)
        }

        function test_oneScreenshotHasNoArrows() {
            const page = showPage(foo({ screenshots: shots(1) }))
            verify(!findChild(page, "galleryPrevious"), "the strip has no arrows")
            const viewer = openViewer(page, 0)
            for (const name of ["viewerPrevious", "viewerNext"]) {
                const arrow = findChild(viewer, name)
                compare(arrow.opacity, 0, name)
                verify(!arrow.enabled, name)
            }
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Left)
            compare(page.shownScreenshot, 0)
            compare(host.passed, [])
        }

        function test_closing_data() {
            return [
                { tag: "Escape", close: (viewer) => keyClick(Qt.Key_Escape) },
                { tag: "a click on the backdrop", close: (viewer) => mouseClick(viewer, 40, viewer.height - 40) },
                { tag: "Close", close: (viewer) => click(findChild(viewer, "viewerClose")) },
            ]
        }

        function test_closing(data) {
            const page = showPage(foo({ screenshots: shots(3) }))
            const viewer = openViewer(page, 1)
            data.close(viewer)
            compare(page.shownScreenshot, -1)
            tryCompare(viewer, "visible", false)
            compare(host.passed, [])
        }

        function test_aListThatShrinksOrEmpties() {
            const page = showPage(foo({ screenshots: shots(5) }))
            const viewer = openViewer(page, 4)
            load(foo({ screenshots: shots(2) }))
            compare(viewer.shown, 1)
            compare(viewer.Accessible.name, "Screenshot 2 of 2")
            verify(!findChild(viewer, "viewerNext").enabled)
            keyClick(Qt.Key_Left)
            compare(page.shownScreenshot, 0)

            load(foo({ screenshots: [] }))
            compare(page.shownScreenshot, -1)
            tryCompare(viewer, "visible", false)
            verify(!findChild(page, "gallery").visible)
        }

        function test_steppingLeavesTheGalleryAlone() {
            const page = showPage(foo({ screenshots: shots(5) }))
            const gallery = findChild(page, "gallery")
            const strip = findChild(gallery, "galleryStrip")
            const x = strip.contentX
            openViewer(page, 0)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            click(findChild(page, "viewerNext"))
            compare(page.shownScreenshot, 3)
            compare(gallery.current, null)
            compare(strip.contentX, x)
        }

        function test_galleryArrows() {
            const page = showPage(foo({ screenshots: shots(3) }))
            const gallery = findChild(page, "gallery")
            const previous = findChild(gallery, "galleryPrevious")
            const next = findChild(gallery, "galleryNext")
            verify(!previous.enabled)
            compare(previous.opacity, 0.35)
            verify(next.enabled)
            click(next)
            click(next)
            compare(gallery.current, 2)
            verify(!next.enabled)
            verify(previous.enabled)
            // The strip glides there; the arrows' position is the gallery's, not the strip's.
            const strip = findChild(gallery, "galleryStrip")
            tryVerify(() => strip.contentX > 0)
        }

        function test_whatsNew_data() {
            const release = { version: "1.5.0", releasedAt: 1797422400 }
            return [
                { tag: "stable with notes", available: Object.assign({ notes: "a\n\n\u2022 b" }, release),
                  pill: false, blocks: 2, noNotes: false },
                { tag: "beta", available: Object.assign({ channel: "beta", notes: "a" }, release),
                  pill: true, blocks: 1, noNotes: false },
                { tag: "no notes", available: release, pill: false, blocks: 0, noNotes: true },
                { tag: "empty notes", available: Object.assign({ notes: "" }, release), pill: false, blocks: 0, noNotes: true },
                { tag: "blank notes", available: Object.assign({ notes: " \n" }, release), pill: false, blocks: 0, noNotes: false },
            ]
        }

        function test_whatsNew(data) {
            const page = showPage(foo({ available: data.available }))
            const section = findChild(page, "whatsNew")
            verify(section.visible)
            verify(section.height > 0 && section.height === section.implicitHeight)
            compare(findChild(section, "whatsNewPill").visible, data.pill)
            const notes = findChild(section, "whatsNewNotes")
            compare(notes.visible, data.blocks > 0)
            compare(notes.blocks.length, data.blocks)
            const none = findChild(section, "whatsNewNoNotes")
            compare(none.visible, data.noNotes)
            compare(none.text, "No release notes for this version.")
        }

        function test_noReleaseTakesNoRoom() {
            const page = showPage(foo({}))
            const section = findChild(page, "whatsNew")
            verify(!section.visible)
            compare(section.implicitHeight, 0)
        }

        function test_betaNote() {
            const page = showPage(foo({ name: "Notes", available: { version: "2.0-beta.1", channel: "alpha" } }))
            const note = findChild(page, "betaNote")
            verify(note.visible)
            compare(findChild(note, "betaNoteTitle").text, "Public beta")
            verify(findChild(note, "betaNoteDetail").text.startsWith("Notes is still being made"))
            load(foo({ name: "Notes", available: { version: "2.0" },
                       installed: { version: "1.0-beta.2", source: "pello" }, channel: "beta" }))
            verify(!note.visible, "a stable offer has no note")
        }

        function test_websiteLink_data() {
            return [
                { tag: "https", website: "https://example.org/x", title: "example.org", opened: ["https://example.org/x"] },
                // Shown as text, not as a link that would open nothing.
                { tag: "a file", website: "file:///etc/passwd", title: "" },
                { tag: "no scheme", website: "example.com", title: "" },
                { tag: "empty", website: "", title: "" },
            ]
        }

        function test_websiteLink(data) {
            const page = showPage(foo({ website: data.website }))
            const link = findChild(page, "websiteLink")
            compare(link.visible, data.title !== "")
            if (data.title === "")
                return
            compare(link.text, data.title)
            compare(link.Accessible.role, Accessible.Link)
            const before = fixture.openedUrls().length
            const scroll = findChild(page, "appPageScroll")
            scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
            click(link)
            compare(fixture.openedUrls().slice(before), data.opened)
        }

        function test_outsideTextShowsLiterally() {
            const page = showPage(foo({ available: { version: "2.0", notes: "<b>x</b>" },
                                        screenshots: [{ url: "not a url", width: 10, height: 10,
                                                        alt: "<i>alt</i>" }] }))
            const block = findChild(findChild(page, "whatsNewNotes"), "noteText")
            compare(block.text, "<b>x</b>")
            compare(block.textFormat, TextEdit.PlainText)
            compare(block.length, 8, "the tags are characters of the text")

            const thumbnail = findChild(findChild(page, "gallery"), "thumbnail-0")
            compare(findChild(thumbnail, "thumbnailImage").url.toString(), "")
            verify(findChild(thumbnail, "thumbnailPlaceholder").visible)
            const viewer = openViewer(page, 0)
            const caption = findChild(viewer, "viewerCaption")
            compare(caption.text, "<i>alt</i>")
            compare(caption.textFormat, Text.PlainText)
            verify(findChild(viewer.picture, "viewerSpinner").visible, "the viewer keeps its placeholder")
        }
    }
}
