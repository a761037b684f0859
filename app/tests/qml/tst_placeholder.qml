// The first window loads in each catalog state without a single warning and shows what
// that state promises.
import QtQuick
import QtTest

TestCase {
    id: test
    name: "Placeholder"

    function init() {
        failOnWarning(/.*/)
    }

    function visibleText(item, text) {
        if (item.text === text && item.visible)
            return true
        for (let i = 0; i < item.children.length; ++i)
            if (item.children[i].visible && visibleText(item.children[i], text))
                return true
        return false
    }

    function test_states_data() {
        return [
            { tag: "loading", state: "loading", apps: [], status: "", notice: "",
              shows: ["Discover", "Loading apps…", "Search apps"],
              hides: ["Zembrot isn't set up correctly. Try downloading it again."] },
            { tag: "unavailable", state: "unavailable", apps: [], status: "Offline",
              notice: "Zembrot isn't set up correctly. Try downloading it again.",
              shows: ["Zembrot isn't set up correctly. Try downloading it again.", "Offline"],
              hides: ["Loading apps…"] },
            { tag: "ready", state: "ready", status: "", notice: "",
              apps: [{ name: "Tally", tagline: "Counts things", accent: "#e0664f", installed: true },
                     { name: "Quill", tagline: "Writes things", accent: "#2d8a6e", installed: false }],
              shows: ["Tally", "Quill", "Open", "Get", "Library", "Updates", "Account"],
              hides: ["Loading apps…"] },
        ]
    }

    function test_states(data) {
        const component = Qt.createComponent("qrc:/Zembrot/Pello/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const window = component.createObject(null, {
            catalogState: data.state, apps: data.apps, statusText: data.status, noticeText: data.notice,
            offline: data.status === "Offline", animationsEnabled: false
        })
        verify(window !== null)
        compare(window.width, 1060)
        compare(window.height, 720)
        compare(window.title, "Zembrot")
        verify(waitForRendering(window.contentItem))
        for (const text of data.shows)
            verify(visibleText(window.contentItem, text), "shows " + text)
        for (const text of data.hides)
            verify(!visibleText(window.contentItem, text), "hides " + text)
        window.destroy()
    }
}
