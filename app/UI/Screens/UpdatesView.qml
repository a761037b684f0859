// The Updates screen: the updates that wait for their app to quit, the ones that can be
// installed, and Update All; with none, that everything is up to date. A row opens its
// app's page.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property var model
    property WindowShell shell

    readonly property var lists: shell ? shell.updates : ({})
    // Kept by id: a download's progress changes its row, never the list.
    readonly property AppListModel ready: model ? model.lists.updatesReady : null
    readonly property AppListModel available: model ? model.lists.updatesAvailable : null
    readonly property int readyCount: ready ? ready.count : 0
    readonly property int availableCount: available ? available.count : 0

    objectName: "updatesView"
    topPadding: 26
    spacing: 22

    header: ScreenHeader {
        title: L10n.t("updates.title")
        subtitle: L10n.t(page.lists.automatic === false ? "updates.automaticOff" : "updates.automaticOn")
        accessory: Component {
            CapsuleButton {
                visible: page.lists.canUpdateAll === true
                kind: "filled"
                text: L10n.t("action.updateAll")
                onClicked: page.model.updateAll()
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 14
        spacing: 28

        Repeater {
            model: [
                { title: L10n.t("updates.section.ready"), apps: page.ready },
                { title: L10n.t("updates.section.available"), apps: page.available }
            ]
            GroupCard {
                required property var modelData
                visible: modelData.apps !== null && modelData.apps.count > 0
                Layout.fillWidth: true
                title: modelData.title

                DividedForEach {
                    model: modelData.apps
                    inset: 76
                    row: Component {
                        AppRow {
                            Layout.fillWidth: true
                            app: model.app
                            pello: page.model
                        }
                    }
                }
            }
        }

        EmptyStateView {
            visible: page.readyCount === 0 && page.availableCount === 0
            Layout.fillWidth: true
            symbol: "checkmark.circle.fill"
            title: L10n.t("updates.empty.title")
            detail: L10n.t("updates.empty.detail")
        }
    }
}
