// One app's overrides: its icon and name above a card with its automatic-updates and beta
// switches. The switches show the engine's effective values for the app.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

FormSection {
    id: section

    property var app: ({})
    property PelloModel pello
    property bool betaDisabled: false

    header: RowLayout {
        spacing: 8
        AppIconView {
            objectName: "appIcon-" + (section.app.id || "")
            // Its size is set, not implied: the layout is told it.
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            size: 22
            name: section.app.name || ""
            accent: section.app.accent || ""
            iconUrl: section.app.iconUrl || ""
        }
        Text {
            Layout.fillWidth: true
            text: section.app.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.label
            font: Typography.headline
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    ToggleRow {
        objectName: "appAutomatic-" + section.app.id
        divided: false
        title: L10n.t("settings.apps.automatic")
        value: section.app.automaticUpdates === true
        spokenDetail: section.app.name || ""
        onToggled: checked => section.pello.setAutomaticUpdates(section.app.id, checked)
    }
    ToggleRow {
        objectName: "appBeta-" + section.app.id
        // A tester on alpha follows alpha for every app: beta is off and can't be chosen.
        enabled: !section.betaDisabled
        title: L10n.t("settings.apps.beta")
        value: section.app.beta === true
        spokenDetail: section.app.name || ""
        onToggled: checked => section.pello.setBeta(section.app.id, checked)
    }
}
