// The Settings window's content: a tab strip bound to the model's settingsTab (General,
// Updates, Apps, About) over the selected tab's page. The pages are stand-ins that show
// what the model already offers until the settings screens land.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: root

    required property PelloModel model

    readonly property var tabs: [
        { title: L10n.t("settings.tab.general"), symbol: "gearshape" },
        { title: L10n.t("settings.tab.updates"), symbol: "arrow.down.circle" },
        { title: L10n.t("settings.tab.apps"), symbol: "square.stack" },
        { title: L10n.t("settings.tab.about"), symbol: "info.circle" }
    ]
    readonly property string title: tabs[tabBar.currentIndex].title
    readonly property var installedApps: model.libraryApps

    implicitWidth: 540
    implicitHeight: rule.y + rule.height + 2 * pages.anchors.margins + pages.implicitHeight

    component SwitchRow: RowLayout {
        id: row
        property string title
        property string detail
        property alias checked: toggle.checked
        signal toggled(bool checked)

        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: row.title
                font: Typography.body
                color: Theme.label
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                visible: row.detail.length > 0
                text: row.detail
                font: Typography.caption
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: toggle
            Accessible.name: row.title
            onToggled: row.toggled(checked)
            padding: 0
            indicator: Rectangle {
                implicitWidth: 38
                implicitHeight: 22
                radius: height / 2
                color: toggle.checked ? Theme.accent : Qt.alpha(Theme.label, 0.16)
                Behavior on color { ColorAnimation { duration: 120 } }

                Rectangle {
                    x: toggle.checked ? parent.width - width - 2 : 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "white"
                    Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                }
            }
        }
    }

    component Page: ColumnLayout {
        spacing: 18
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    TabBar {
        id: tabBar
        objectName: "settingsTabs"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 10 }
        spacing: 4
        currentIndex: root.model.settingsTab
        background: Item {}

        Repeater {
            model: root.tabs

            TabButton {
                id: tab
                required property var modelData
                required property int index

                width: 72
                height: 56
                text: modelData.title
                onClicked: root.model.settingsTab = index

                background: Rectangle {
                    radius: 8
                    color: tab.checked ? Qt.alpha(Theme.label, Theme.dark ? 0.12 : 0.07)
                                       : tab.hovered ? Qt.alpha(Theme.label, 0.04)
                                                     : "transparent"
                }
                contentItem: ColumnLayout {
                    spacing: 3
                    SymbolGlyph {
                        Layout.alignment: Qt.AlignHCenter
                        name: tab.modelData.symbol
                        pixelSize: 22
                        color: tab.checked ? Theme.accent : Theme.secondaryLabel
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: tab.text
                        font: Typography.caption
                        color: tab.checked ? Theme.accent : Theme.secondaryLabel
                    }
                }
            }
        }
    }

    Rectangle {
        id: rule
        anchors { top: tabBar.bottom; left: parent.left; right: parent.right; topMargin: 10 }
        height: 1
        color: Theme.separator
    }

    StackLayout {
        id: pages
        anchors { top: rule.bottom; left: parent.left; right: parent.right; margins: 24 }
        currentIndex: tabBar.currentIndex

        Page {
            objectName: "generalPage"
            GroupCard {
                Layout.fillWidth: true
                SwitchRow {
                    title: L10n.t("settings.menuBar")
                    detail: L10n.t("settings.menuBarDetail")
                    checked: root.model.showsInMenuBar
                    onToggled: checked => root.model.showsInMenuBar = checked
                }
                RowDivider { Layout.fillWidth: true; inset: 16 }
                SwitchRow {
                    title: L10n.t("settings.notifyInstalled")
                    detail: L10n.t("settings.notifyInstalledDetail")
                    checked: root.model.notifiesInstalledUpdates
                    onToggled: checked => root.model.notifiesInstalledUpdates = checked
                }
            }
        }

        Page {
            objectName: "updatesPage"
            GroupCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            text: L10n.t("settings.automaticUpdates")
                            font: Typography.body
                            color: Theme.label
                        }
                        Text {
                            Layout.fillWidth: true
                            text: L10n.t("settings.automaticUpdatesDetail")
                            font: Typography.caption
                            color: Theme.secondaryLabel
                            wrapMode: Text.Wrap
                        }
                    }
                }
                RowDivider { Layout.fillWidth: true; inset: 16 }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Text {
                        Layout.fillWidth: true
                        text: root.model.snapshot.checking
                              ? L10n.t("menu.checking")
                              : root.model.snapshot.availableUpdates > 0
                                ? L10n.p("menu.status.available", root.model.snapshot.availableUpdates)
                                : L10n.t("menu.status.upToDate")
                        font: Typography.callout
                        color: Theme.secondaryLabel
                    }
                    CapsuleButton {
                        kind: "tinted"
                        size: "small"
                        text: L10n.t("settings.about.checkForUpdates")
                        enabled: !root.model.snapshot.checking
                        onClicked: checker.trigger("checkForUpdates")
                    }
                }
            }
        }

        Page {
            objectName: "appsPage"
            Text {
                Layout.fillWidth: true
                text: L10n.t("settings.apps.detail")
                font: Typography.callout
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
            GroupCard {
                Layout.fillWidth: true
                Text {
                    visible: root.installedApps.length === 0
                    Layout.fillWidth: true
                    Layout.margins: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.t("settings.apps.empty")
                    font: Typography.callout
                    color: Theme.secondaryLabel
                }
                Repeater {
                    model: root.installedApps
                    ColumnLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        RowDivider {
                            visible: index > 0
                            Layout.fillWidth: true
                            inset: 52
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.leftMargin: 14
                            Layout.rightMargin: 16
                            spacing: 12
                            AppIconView {
                                size: 28
                                name: modelData.name
                                accent: modelData.accent
                                iconUrl: modelData.iconUrl
                            }
                            Text {
                                Layout.fillWidth: true
                                text: modelData.name
                                font: Typography.body
                                color: Theme.label
                                elide: Text.ElideRight
                            }
                            Text {
                                text: modelData.installedVersion
                                font: Typography.callout
                                color: Theme.secondaryLabel
                            }
                        }
                    }
                }
            }
        }

        Page {
            objectName: "aboutPage"
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ZembrotMark { size: 56 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        text: L10n.t("app.name")
                        font: Typography.title2
                        color: Theme.label
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.model.pelloUpdateReady.length > 0
                              ? L10n.f("settings.about.updateReady", [root.model.pelloUpdateReady])
                              : L10n.t("settings.about.upToDate")
                        font: Typography.callout
                        color: Theme.secondaryLabel
                        wrapMode: Text.Wrap
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: L10n.t("settings.about.privacy")
                font: Typography.callout
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }
    }

    PelloCommands {
        id: checker
        model: root.model
    }
}
