// The Settings window's content: a tab strip bound to the model's settingsTab (General,
// Updates, Apps, About) over the selected tab. A tab is made when it shows, so it is laid
// out at the size it shows at; the window takes the shown tab's height.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Zembrot.Pello

Item {
    id: root

    required property PelloModel model

    readonly property var tabs: [
        { title: L10n.t("settings.tab.general"), symbol: "gearshape", page: generalPage },
        { title: L10n.t("settings.tab.updates"), symbol: "arrow.down.circle", page: updatesPage },
        { title: L10n.t("settings.tab.apps"), symbol: "square.stack", page: appsPage },
        { title: L10n.t("settings.tab.about"), symbol: "info.circle", page: aboutPage }
    ]
    readonly property string title: tabs[tabBar.currentIndex].title
    readonly property alias shell: shell
    // The shown tab's page.
    readonly property alias page: pageLoader.item

    implicitWidth: 540
    implicitHeight: rule.y + rule.height + 2 * 24 + pageLoader.implicitHeight

    SettingsShell {
        id: shell
        model: root.model
    }

    // The login item or the notification server may have changed while we were away.
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.Window.window.active) {
                shell.refreshLoginItem()
                shell.refreshNotifications()
            }
        }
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
        currentIndex: root.model ? root.model.settingsTab : 0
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
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.onPressAction: clicked()

                background: Rectangle {
                    radius: 8
                    color: tab.checked ? Qt.alpha(Theme.label, Theme.dark ? 0.12 : 0.07)
                                       : tab.hovered ? Qt.alpha(Theme.label, 0.04)
                                                     : "transparent"

                    FocusRing {
                        control: tab
                        gap: -2
                        shapeRadius: 8
                    }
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
                        color: tab.checked ? Theme.accentText : Theme.secondaryLabel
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

    Loader {
        id: pageLoader
        objectName: "settingsPage"
        anchors { top: rule.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 24 }
        sourceComponent: root.tabs[tabBar.currentIndex].page
    }

    Component {
        id: generalPage
        GeneralSettings { model: root.model; shell: root.shell }
    }
    Component {
        id: updatesPage
        UpdateSettings { model: root.model; shell: root.shell }
    }
    Component {
        id: appsPage
        AppsSettings { model: root.model; shell: root.shell }
    }
    Component {
        id: aboutPage
        AboutSettings { model: root.model; shell: root.shell }
    }
}
