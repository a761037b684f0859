// The Updates tab: automatic updates, the beta channel (and alpha, for testers), and
// whether downloads may run on metered connections or on battery.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: page

    required property PelloModel model
    required property SettingsShell shell

    objectName: "updateSettings"
    spacing: 18

    FormSection {
        ToggleRow {
            objectName: "automaticUpdatesRow"
            divided: false
            title: L10n.t("settings.automaticUpdates")
            detail: L10n.t("settings.automaticUpdatesDetail")
            value: page.shell.settings.automaticUpdates === true
            onToggled: checked => page.model.setSetting("automaticUpdates", checked)
        }
        ToggleRow {
            objectName: "betaRow"
            enabled: !page.shell.betaDisabled
            title: L10n.t("settings.beta")
            detail: L10n.t("settings.betaDetail")
            value: page.shell.settings.betaChannel === true
            onToggled: checked => page.model.setSetting("betaChannel", checked)
        }
        ToggleRow {
            objectName: "alphaRow"
            visible: page.shell.tester
            title: L10n.t("settings.alpha")
            detail: L10n.t("settings.alphaDetail")
            value: page.shell.settings.alphaChannel === true
            onToggled: checked => page.model.setSetting("alphaChannel", checked)
        }
    }

    FormSection {
        ToggleRow {
            objectName: "meteredRow"
            divided: false
            title: L10n.t("settings.metered")
            value: page.shell.settings.updatesOnMeteredConnections === true
            onToggled: checked => page.model.setSetting("updatesOnMeteredConnections", checked)
        }
        ToggleRow {
            objectName: "batteryRow"
            title: L10n.t("settings.battery")
            detail: L10n.t("settings.batteryDetail")
            value: page.shell.settings.updatesOnBattery === true
            onToggled: checked => page.model.setSetting("updatesOnBattery", checked)
        }
    }
}
