// The Updates screen: whether automatic updates are on and when the last check that went
// through was, Check Now, and the installed apps by what they wait for: the hero, the
// deferral note, the note of a failed check while updates wait, then Ready to Install,
// Available, Recently Updated and, while nothing waits, Your Apps. With nothing
// installed, a way to Discover instead. Every row opens its app's page; the lists
// are kept by id, so a row keeps its delegate (hover, a finishing mark) across refreshes.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    readonly property var screen: shell ? shell.updates : ({})
    readonly property bool pending: screen.content === "pending"
    readonly property var groups: screen.groups ?? ({})

    objectName: "updatesView"
    topPadding: 26
    spacing: 28

    PelloCommands {
        id: commands
        model: page.model
    }

    header: ScreenHeader {
        title: L10n.t("updates.title")
        subtitle: page.screen.statusLine ?? ""
        accessory: Component {
            CheckNowButton {
                model: page.model
                checking: page.screen.checking === true
            }
        }
    }

    // Nothing installed.
    Item {
        objectName: "updatesEmpty"
        visible: page.screen.content === "empty"
        Layout.fillWidth: true
        implicitHeight: emptyState.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 20
        }
        EmptyStateView {
            id: emptyState
            width: parent.width
            title: L10n.t("library.empty.title")
            detail: page.screen.emptyDetail ?? ""
            apps: page.screen.emptyApps ?? []
            actions: Component {
                CapsuleButton {
                    objectName: "discoverApps"
                    kind: "filled"
                    size: "large"
                    text: L10n.t("action.discoverApps")
                    onClicked: page.shell.select("discover")
                }
            }
        }
    }

    ColumnLayout {
        objectName: "updatesPending"
        visible: page.pending
        Layout.fillWidth: true
        spacing: 28

        // Made while something is installed, so its badge draws in when it first shows.
        Loader {
            objectName: "heroLoader"
            Layout.fillWidth: true
            active: page.pending
            sourceComponent: UpdatesHero {
                summary: page.screen.hero ?? ({})
                canUpdateAll: page.screen.canUpdateAll === true
                onUpdateAll: page.model.updateAll()
                onRetry: commands.trigger("checkForUpdates")
            }
        }

        DeferralNote {
            visible: page.screen.deferral !== undefined
            Layout.fillWidth: true
            deferral: page.screen.deferral ?? ({})
            onTriggered: page.model.updateAll()
        }

        DeferralNote {
            objectName: "failureNote"
            visible: page.screen.failure !== undefined
            Layout.fillWidth: true
            deferral: page.screen.failure ?? ({})
            actionText: L10n.t("action.retry")
            textName: "failureText"
            actionName: "failureRetry"
            onTriggered: commands.trigger("checkForUpdates")
        }

        GroupCard {
            objectName: "readyGroup"
            visible: page.groups.ready === true
            Layout.fillWidth: true
            title: L10n.t("updates.section.ready")

            DividedForEach {
                model: page.model ? page.model.lists.updatesReady : null
                inset: 74
                row: Component {
                    ReadyRow {
                        Layout.fillWidth: true
                        app: model?.app ?? ({})
                        pello: page.model
                    }
                }
            }
        }

        GroupCard {
            objectName: "availableGroup"
            visible: page.groups.available === true
            Layout.fillWidth: true
            title: L10n.t("updates.section.available")

            DividedForEach {
                model: page.model ? page.model.lists.updatesAvailable : null
                inset: 74
                row: Component {
                    AvailableRow {
                        Layout.fillWidth: true
                        app: model?.app ?? ({})
                        pello: page.model
                    }
                }
            }
        }

        GroupCard {
            objectName: "recentGroup"
            visible: page.groups.recent === true
            Layout.fillWidth: true
            title: L10n.t("updates.section.recent")

            DividedForEach {
                // Kept by the update's id, product id "@" version.
                model: AppListModel { apps: page.screen.recent ?? [] }
                inset: 74
                row: Component {
                    RecentRow {
                        Layout.fillWidth: true
                        update: model?.app ?? ({})
                        pello: page.model
                    }
                }
            }
        }

        GroupCard {
            objectName: "yourAppsGroup"
            visible: page.groups.yourApps === true
            Layout.fillWidth: true
            title: L10n.t("updates.section.yourApps")

            DividedForEach {
                model: AppListModel { apps: page.screen.yourApps ?? [] }
                inset: 74
                row: Component {
                    YourAppsRow {
                        Layout.fillWidth: true
                        app: model?.app ?? ({})
                        pello: page.model
                    }
                }
            }
        }
    }
}
