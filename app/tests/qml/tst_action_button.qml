// The action button's phases: capsule, ring, check mark; what a click emits.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 600
    height: 300

    Component {
        id: buttonComponent
        ActionButton {}
    }

    AccessibilityProbe {
        id: accessibility
    }

    TestCase {
        name: "ActionButton"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
        }

        function shown(button, name) {
            const item = findChild(button, name)
            return item !== null && item.visible && item.opacity === 1
        }

        function test_progress_data() {
            return [
                { tag: "none", action: Design.indeterminate(), indeterminate: true, share: -1, name: "Installing…" },
                { tag: "0", action: Design.progress(0), indeterminate: false, share: 0.03, name: "0%" },
                { tag: "0.5", action: Design.progress(0.5), indeterminate: false, share: 0.5, name: "50%" },
            ]
        }

        function test_progress(data) {
            const button = createTemporaryObject(buttonComponent, root, { action: data.action })
            const ring = findChild(button, "progressRing")
            verify(ring.visible)
            compare(findChild(ring, "indeterminate").visible, data.indeterminate)
            compare(findChild(ring, "determinate").visible, !data.indeterminate)
            if (data.share >= 0)
                tryVerify(() => Math.abs(ring.shownShare - data.share) < 1e-9)
            compare(ring.Accessible.role, Accessible.ProgressBar)
            compare(ring.Accessible.name, data.name)
            verify(button.width >= button.minimumWidth)
        }

        function test_clicks_data() {
            return ["get", "update", "restartToUpdate", "open", "getFromWebsite"].map(
                kind => ({ tag: kind, kind: kind }))
        }

        function test_clicks(data) {
            const button = createTemporaryObject(buttonComponent, root, { action: Design.action(data.kind) })
            const spy = createTemporaryObject(spyComponent, root, { target: button })
            const capsule = findChild(button, "actionCapsule")
            verify(capsule.visible)
            compare(capsule.Accessible.role, Accessible.Button)
            mouseClick(capsule)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.kind)
            // An assistive technology's Press performs it once too.
            verify(accessibility.press(capsule))
            compare(spy.count, 2)
        }

        function test_labels_data() {
            return [
                { tag: "comingSoon", kind: "comingSoon", text: "Coming Soon" },
                { tag: "unavailable", kind: "unavailable", text: "Get" },
            ]
        }

        function test_labels(data) {
            const button = createTemporaryObject(buttonComponent, root, { action: Design.action(data.kind) })
            const spy = createTemporaryObject(spyComponent, root, { target: button })
            const label = findChild(button, "actionLabel")
            verify(label.visible)
            verify(!findChild(button, "actionCapsule").visible)
            compare(label.Accessible.role, Accessible.StaticText)
            compare(label.text, data.text)
            compare(label.kind, "muted")
            mouseClick(label)
            compare(spy.count, 0)
        }

        function test_openKind_data() {
            return [
                { tag: "window", surface: "window", kind: "tinted" },
                { tag: "colour", surface: "colour", kind: "filled" },
            ]
        }

        function test_openKind(data) {
            const button = createTemporaryObject(buttonComponent, root,
                                                 { action: Design.action("open"), surface: data.surface })
            compare(findChild(button, "actionCapsule").kind, data.kind)
        }

        function test_finishing_data() {
            return [
                { tag: "progress -> open", from: Design.progress(0.97), to: "open", reduce: false, mark: true },
                { tag: "progress -> open, reduce motion", from: Design.progress(0.97), to: "open", reduce: true, mark: false },
                { tag: "progress -> get", from: Design.progress(0.5), to: "get", reduce: false, mark: false },
                { tag: "progress -> update", from: Design.indeterminate(), to: "update", reduce: false, mark: false },
                { tag: "get -> open", from: Design.action("get"), to: "open", reduce: false, mark: false },
            ]
        }

        function test_finishing(data) {
            Appearance.reduceMotion = data.reduce
            const button = createTemporaryObject(buttonComponent, root, { action: data.from })
            let sawMark = false
            let narrowest = button.width - button.minimumWidth
            const watch = () => {
                sawMark = sawMark || findChild(button, "markSlot").visible
                narrowest = Math.min(narrowest, button.width - button.minimumWidth)
            }
            button.widthChanged.connect(watch)
            findChild(button, "markSlot").visibleChanged.connect(watch)
            button.action = Design.action(data.to)
            watch()
            compare(button.finishing, data.mark)
            if (data.mark)
                tryVerify(() => sawMark, 5000)
            tryVerify(() => shown(button, "capsuleSlot") && !findChild(button, "markSlot").visible, 5000)
            compare(findChild(button, "actionCapsule").text, L10n.t("action." + data.to))
            compare(sawMark, data.mark)
            verify(narrowest >= 0)
            Appearance.reduceMotion = false
        }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "performed" }
    }
}
