// The Library screen: the apps on this computer, one row each with its icon, name,
// version and action; a row opens the app's page. With none, a way to Discover.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    // Kept by id: a download's progress changes its row, never the list.
    readonly property AppListModel apps: model ? model.lists.library : null
    readonly property int count: apps ? apps.count : 0

    objectName: "libraryView"
    topPadding: 26
    spacing: 22

    header: ScreenHeader {
        title: L10n.t("library.title")
        subtitle: L10n.p("library.subtitle", page.count)
    }

    GroupCard {
        visible: page.count > 0
        Layout.fillWidth: true
        Layout.topMargin: 4

        DividedForEach {
            model: page.apps
            inset: 76
            row: Component {
                AppRow {
                    Layout.fillWidth: true
                    app: model.app
                    pello: page.model
                    detail: app.stateLine || L10n.f("library.version", [app.installedVersion])
                }
            }
        }
    }

    EmptyStateView {
        visible: page.count === 0
        Layout.fillWidth: true
        Layout.topMargin: 20
        title: L10n.t("library.empty.title")
        detail: L10n.t("library.empty.detail")
        apps: page.model ? page.model.discoverGridApps : []
        actions: Component {
            CapsuleButton {
                kind: "filled"
                text: L10n.t("action.discoverApps")
                onClicked: page.shell.select("discover")
            }
        }
    }
}
