// A view over an app list model keeps its delegates when the list changes around them.
import QtQuick
import QtTest
import Zembrot.Pello

Item {
    id: root

    AppListModel {
        id: apps
    }

    Repeater {
        id: repeater
        model: apps
        delegate: Item {
            property string appId: model.id
            property string appName: model.name
        }
    }

    TestCase {
        name: "AppListModel"

        function init() {
            failOnWarning(/.*/)
            apps.apps = []
        }

        function test_delegatesSurviveARefresh() {
            apps.apps = [{ id: "a", name: "Foo" }, { id: "b", name: "Bar" }]
            compare(repeater.count, 2)
            const bar = repeater.itemAt(1)
            apps.apps = [{ id: "c", name: "Baz" }, { id: "b", name: "Bar 2" }]
            compare(apps.count, 2)
            compare(repeater.itemAt(1), bar)
            compare(bar.appName, "Bar 2")
            compare(repeater.itemAt(0).appId, "c")
        }
    }
}
