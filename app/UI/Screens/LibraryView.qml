// The Library screen: the apps on this computer, one row each with its icon, name,
// version and action; a row opens the app's page. With none, a way to Discover.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    readonly property var apps: model ? model.libraryApps : []

    objectName: "libraryView"
    topPadding: 26
    spacing: 22

    header: ScreenHeader {
        title: L10n.t("library.title")
        subtitle: L10n.p("library.subtitle", page.apps.length)
    }

    GroupCard {
        visible: page.apps.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 4

        DividedForEach {
            model: page.apps
            inset: 76
            row: Component {
                HoverRow {
                    id: entry
                    objectName: "libraryRow-" + app.id
                    readonly property var app: model.modelData
                    Layout.fillWidth: true
                    implicitHeight: 72
                    action: () => { page.model.path = [entry.app.id] }
                    Accessible.role: Accessible.Button
                    Accessible.name: entry.app.accessibilityLabel ?? entry.app.name

                    RowLayout {
                        anchors.fill: parent
                        spacing: 14

                        AppIconView {
                            size: 44
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            name: entry.app.name
                            accent: entry.app.accent
                            iconUrl: entry.app.iconUrl
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text {
                                Layout.fillWidth: true
                                text: entry.app.name
                                elide: Text.ElideRight
                                color: Theme.label
                                font.family: Typography.family
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Text {
                                Layout.fillWidth: true
                                text: entry.app.stateLine || L10n.f("library.version", [entry.app.installedVersion])
                                elide: Text.ElideRight
                                color: Theme.secondaryLabel
                                font: Typography.callout
                            }
                        }
                        ActionButton {
                            action: entry.app.action
                            accent: entry.app.accent || Design.brand
                            size: "small"
                            onPerformed: page.model.perform(entry.app.action, entry.app.id)
                        }
                    }
                }
            }
        }
    }

    EmptyStateView {
        visible: page.apps.length === 0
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
