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
    readonly property var ready: lists.ready ?? []
    readonly property var available: lists.available ?? []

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
                visible: modelData.apps.length > 0
                Layout.fillWidth: true
                title: modelData.title

                DividedForEach {
                    model: modelData.apps
                    inset: 76
                    row: Component {
                        AppRow {
                            Layout.fillWidth: true
                            app: model.modelData
                            pello: page.model
                        }
                    }
                }
            }
        }

        EmptyStateView {
            visible: page.ready.length === 0 && page.available.length === 0
            Layout.fillWidth: true
            symbol: "checkmark.circle.fill"
            title: L10n.t("updates.empty.title")
            detail: L10n.t("updates.empty.detail")
        }
    }
}
