// The General tab: where the manager lives, whether it opens at login (with the system's
// approval when it waits for one), where new apps go, and notifications. Every control
// shows the stored value and writes through the model, except where the system can't do
// what a switch asks: that switch shows off, disabled, with the reason under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: page

    required property PelloModel model
    required property SettingsShell shell

    objectName: "generalSettings"
    spacing: 18

    // Nothing tells us when the login item's state or the notification server changes:
    // they are asked again whenever the tab shows.
    Component.onCompleted: {
        shell.refreshLoginItem()
        shell.refreshNotifications()
    }

    FormSection {
        ToggleRow {
            objectName: "menuBarRow"
            divided: false
            title: L10n.t("settings.menuBar")
            detail: L10n.t("settings.menuBarDetail")
            value: page.model ? page.model.showsInMenuBar : false
            onToggled: checked => page.model.showsInMenuBar = checked
        }
        ToggleRow {
            objectName: "launchAtLoginRow"
            enabled: page.shell.loginItemSwitch.enabled !== false
            title: L10n.t("settings.launchAtLogin")
            detail: L10n.t("settings.launchAtLoginDetail")
            note: page.shell.loginItemSwitch.reason || ""
            value: page.shell.loginItemSwitch.on === true
            onToggled: checked => page.model.setSetting("launchAtLogin", checked)
        }
        FormRow {
            objectName: "approvalRow"
            visible: page.shell.approvalRowShown

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    text: L10n.t("settings.launchAtLoginApproval")
                    wrapMode: Text.Wrap
                    color: Theme.secondaryLabel
                    font: Typography.callout
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                CapsuleButton {
                    objectName: "approvalContinue"
                    kind: "tinted"
                    size: "small"
                    text: L10n.t("action.continue")
                    onClicked: page.shell.openLoginItemsSettings()
                }
            }
        }
        FormRow {
            objectName: "installLocationRow"

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                Text {
                    Layout.fillWidth: true
                    text: L10n.t("settings.installLocation")
                    wrapMode: Text.Wrap
                    color: Theme.label
                    font: Typography.body
                }
                SettingsPicker {
                    objectName: "installLocation"
                    Accessible.name: L10n.t("settings.installLocation")
                    // Tagged in the engine's order: automatic (1), all users, current user.
                    model: [L10n.t("settings.installLocationAutomatic"),
                            L10n.t("settings.installLocationAllUsers"),
                            L10n.t("settings.installLocationCurrentUser")]
                    value: (page.shell.settings.installLocation || 1) - 1
                    onChosen: index => page.model.setInstallLocation(index + 1)
                }
            }
        }
    }

    FormSection {
        ToggleRow {
            objectName: "notificationsRow"
            divided: false
            enabled: page.shell.notificationsSwitch.enabled !== false
            title: L10n.t("settings.notifications")
            detail: L10n.t("settings.notificationsDetail")
            note: page.shell.notificationsSwitch.reason || ""
            value: page.shell.notificationsSwitch.on === true
            onToggled: checked => page.model.setSetting("notifications", checked)
        }
        ToggleRow {
            objectName: "notifyInstalledRow"
            // Without notifications there is nothing to tell: off, and the wish is kept.
            enabled: page.shell.installedUpdatesSwitch.enabled === true
            title: L10n.t("settings.notifyInstalled")
            detail: L10n.t("settings.notifyInstalledDetail")
            value: page.shell.installedUpdatesSwitch.on === true
            onToggled: checked => page.model.notifiesInstalledUpdates = checked
        }
    }
}
