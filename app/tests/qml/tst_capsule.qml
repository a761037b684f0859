// Capsule buttons under the pointer, pressed and disabled, and their sizes.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 600
    height: 300

    Component {
        id: capsuleComponent
        CapsuleButton { text: L10n.t("action.get") }
    }

    AccessibilityProbe {
        id: accessibility
    }
    SignalSpy {
        id: clicks
        signalName: "clicked"
    }

    TestCase {
        name: "Capsule"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        // A copy: a colour read from a property follows that property.
        function fillOf(button) {
            return String(findChild(button, "capsuleFill").color)
        }
        function alphaOf(button) {
            return findChild(button, "capsuleFill").color.a
        }

        function test_disabled() {
            const button = createTemporaryObject(capsuleComponent, root, { kind: "tinted", enabled: false })
            compare(button.opacity, 0.5)
            const before = fillOf(button)
            mouseMove(button, button.width / 2, button.height / 2)
            wait(200)
            compare(fillOf(button), before)
            verify(!button.lifted)
        }

        function test_hoverTintsOnlyWhenEnabled() {
            const button = createTemporaryObject(capsuleComponent, root, { kind: "tinted" })
            const before = alphaOf(button)
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(() => button.lifted)
            tryVerify(() => Math.abs(alphaOf(button) - 0.18) < 0.01, 5000)
            verify(Math.abs(before - 0.13) < 0.01)
            mouseMove(root, 590, 290)
            tryVerify(() => Math.abs(alphaOf(button) - 0.13) < 0.01, 5000)
        }

        // Qt's own buttons leave the Press action unanswered; a capsule clicks once for it.
        function test_assistivePress() {
            const button = createTemporaryObject(capsuleComponent, root, {})
            clicks.target = button
            clicks.clear()
            verify(accessibility.actions(button).indexOf("Press") >= 0)
            verify(accessibility.press(button))
            compare(clicks.count, 1)
        }

        function test_press() {
            const button = createTemporaryObject(capsuleComponent, root, {})
            mousePress(button, button.width / 2, button.height / 2)
            tryCompare(button, "scale", 0.95, 5000)
            mouseRelease(button, button.width / 2, button.height / 2)
            tryCompare(button, "scale", 1, 5000)
        }

        function test_sizes_data() {
            return [
                { tag: "small", size: "small", width: 52, height: 24 },
                { tag: "regular", size: "regular", width: 68, height: 28 },
                { tag: "large", size: "large", width: 104, height: 36 },
            ]
        }

        function test_sizes(data) {
            const button = createTemporaryObject(capsuleComponent, root, { size: data.size })
            compare(button.width, data.width)
            compare(button.height, data.height)
        }

        function test_longTitleWidensOnOneLine() {
            const button = createTemporaryObject(capsuleComponent, root,
                                                 { text: L10n.t("onboarding.notifications.openSettings") })
            const title = findChild(button, "capsuleTitle")
            verify(button.width > 68)
            compare(button.width, title.implicitWidth + 2 * 14)
            compare(title.lineCount, 1)
            compare(button.height, 28)
        }

        function test_sheen_data() {
            return [
                { tag: "filled/window", kind: "filled", surface: "window", sheen: true },
                { tag: "filled/colour", kind: "filled", surface: "colour", sheen: false },
                { tag: "tinted/window", kind: "tinted", surface: "window", sheen: false },
                { tag: "muted/window", kind: "muted", surface: "window", sheen: false },
            ]
        }

        function test_sheen(data) {
            const button = createTemporaryObject(capsuleComponent, root,
                                                 { kind: data.kind, surface: data.surface })
            compare(findChild(button, "sheen").visible, data.sheen)
        }
    }
}
