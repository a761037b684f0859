// The application's enumerations reach QML (they stay unregistered, silently, when moc
// can't read the engine's header).
import QtQuick
import QtTest
import Zembrot.Pello

TestCase {
    name: "Types"

    function init() {
        failOnWarning(/.*/)
    }

    function test_enumerations_data() {
        return [
            { tag: "SidebarSection.discover", value: PelloTypes.SidebarSection.discover, expected: 0 },
            { tag: "SidebarSection.account", value: PelloTypes.SidebarSection.account, expected: 3 },
            { tag: "LibraryFilter.updates", value: PelloTypes.LibraryFilter.updates, expected: 1 },
            { tag: "OnboardingStep.done", value: PelloTypes.OnboardingStep.done, expected: 5 },
            { tag: "SettingsTab.apps", value: PelloModel.SettingsTab.apps, expected: 2 },
        ]
    }

    function test_enumerations(data) {
        compare(data.value, data.expected)
    }
}
