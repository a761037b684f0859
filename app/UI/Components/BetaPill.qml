// The orange outlined tag naming a release channel beside an app's name; its word in a
// deeper orange where the system's own would not read.
import QtQuick
import Zembrot.Pello

Rectangle {
    id: pill

    property string channel: "beta"  // "stable", "beta" or "alpha"

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.55)

    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        anchors.centerIn: parent
        readonly property var names: ({ stable: L10n.t("channel.stable"), beta: L10n.t("channel.beta"),
                                        alpha: L10n.t("channel.alpha") })
        text: names[pill.channel] ?? names.beta
        font.family: Typography.family
        font.pixelSize: Typography.caption.pixelSize
        font.weight: Font.Bold
        color: Theme.orangeText
    }
}
