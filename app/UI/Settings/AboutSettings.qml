// The About tab: the mark, the name and the running version, the state of the manager's
// own update with the one action that fits it, the privacy statement, and the links to
// the release notes, the privacy page and the open-source licences. Showing it starts
// nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

ColumnLayout {
    id: page

    required property PelloModel model
    required property SettingsShell shell

    readonly property var about: shell.about

    objectName: "aboutSettings"
    spacing: 14

    // The status row's words for its case; none beside Check for Updates until a check
    // found nothing.
    function statusText(kind) {
        switch (kind) {
        case "move": return L10n.t("settings.about.moveToUpdate")
        case "ready": return L10n.f("settings.about.updateReady", [about.statusVersion])
        case "checking": return L10n.t("updates.checking")
        case "available": return L10n.f("app.status.available", [about.statusVersion])
        default: return about.upToDate === true ? L10n.t("settings.about.upToDate") : ""
        }
    }

    Item {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        implicitWidth: 84
        implicitHeight: 84

        Shadow {
            anchors.fill: parent
            radius: 84 * 9 / 32
            blur: 10
            offsetY: 4
            color: Qt.alpha(Theme.accent, 0.28)
        }
        ZembrotMark {
            size: 84
            tile: true
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 3

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.t("app.name")
            color: Theme.label
            font.family: Typography.title2.family
            font.pixelSize: Typography.title2.pixelSize
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TextEdit {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.f("settings.about.version", [page.about.version || ""])
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: Theme.secondaryLabel
            selectionColor: Qt.alpha(Theme.accent, 0.35)
            selectedTextColor: Theme.label
            font: Typography.callout
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RowLayout {
        objectName: "aboutStatus"
        // A nested layout fills the width unless told otherwise; this one sits centred.
        Layout.fillWidth: false
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: page.width
        spacing: 10

        readonly property string kind: page.about.status || ""

        // 1: it can't replace itself where it lies; the spinner stands in while it moves.
        SymbolGlyph {
            visible: parent.kind === "move" && page.about.moving !== true
            name: "folder.badge.plus"
            pixelSize: 16
            color: Theme.secondaryLabel
        }
        // 2: its update waits for a restart.
        SymbolGlyph {
            visible: parent.kind === "ready"
            name: "checkmark.circle.fill"
            pixelSize: 16
            color: Theme.accent
        }
        // 3 and a running update of its own.
        Spinner {
            objectName: "aboutSpinner"
            visible: parent.kind === "checking" || (parent.kind === "available" && page.about.busy === true)
                     || (parent.kind === "move" && page.about.moving === true)
            running: visible
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        // 5: checking is the action.
        CapsuleButton {
            objectName: "aboutCheckForUpdates"
            visible: parent.kind === "checkForUpdates"
            kind: "muted"
            size: "small"
            text: L10n.t("settings.about.checkForUpdates")
            onClicked: commands.trigger("checkForUpdates")
        }
        Text {
            objectName: "aboutStatusText"
            visible: text.length > 0
            Layout.maximumWidth: 420
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: page.statusText(parent.kind)
            color: parent.kind === "ready" ? Theme.label : Theme.secondaryLabel
            font: Typography.callout
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        CapsuleButton {
            objectName: "aboutMove"
            visible: parent.kind === "move"
            enabled: page.about.moving !== true
            kind: "muted"
            size: "small"
            text: L10n.t("onboarding.move.action")
            onClicked: page.shell.moveToApplications()
        }
        CapsuleButton {
            objectName: "aboutUpdate"
            visible: parent.kind === "available" && page.about.busy !== true
            kind: "muted"
            size: "small"
            text: L10n.t("action.update")
            onClicked: page.model.updateSelf()
        }
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.min(380, implicitWidth)
        Layout.maximumWidth: 380
        text: L10n.t("settings.about.privacy")
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.secondaryLabel
        font: Typography.callout
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        objectName: "aboutLinks"
        Layout.fillWidth: false
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 8
        spacing: 18

        LinkButton {
            id: notesButton
            objectName: "aboutReleaseNotes"
            visible: page.about.hasReleaseNotes === true
            text: L10n.t("settings.about.releaseNotes")
            onClicked: notesPopup.open()

            ReleaseNotesPopup {
                id: notesPopup
                notes: page.about.releaseNotes || ""
            }
        }
        LinkButton {
            objectName: "aboutPrivacy"
            visible: page.about.hasPrivacyLink === true
            text: L10n.t("settings.about.privacyLink")
            onClicked: page.model.openPrivacyPage()
        }
        LinkButton {
            objectName: "aboutLicences"
            visible: page.about.hasLicences === true
            text: L10n.t("settings.about.licenses")
            onClicked: page.model.openLicences()
        }
    }

    PelloCommands {
        id: commands
        model: page.model
    }
}
