// A note under the Updates screen's hero: while the engine holds automatic downloads back
// (on battery, on a metered network), why, and Download Now, which starts them anyway as
// the user's own request; while updates wait after a failed check, why it failed, and
// Retry.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: note

    property var deferral: ({})     // {symbol, text}
    property string actionText: L10n.t("action.downloadNow")
    // The names tests find the sentence and the button by.
    property string textName: "deferralText"
    property string actionName: "downloadNow"

    signal triggered()

    objectName: "deferralNote"
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 32

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
        border.width: 0.5
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
    }

    RowLayout {
        id: row
        x: 16
        width: note.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        // The symbol centred in a column 22 points wide.
        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: symbol.implicitHeight
            SymbolGlyph {
                id: symbol
                objectName: "deferralSymbol"
                anchors.centerIn: parent
                name: note.deferral.symbol ?? ""
                color: Theme.accent
                pixelSize: Typography.callout.pixelSize + 5
            }
        }
        Text {
            objectName: note.textName
            Layout.fillWidth: true
            text: note.deferral.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.label
            font: Typography.callout
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        CapsuleButton {
            objectName: note.actionName
            kind: "tinted"
            size: "regular"
            text: note.actionText
            onClicked: note.triggered()
        }
    }
}
