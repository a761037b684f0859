// One app's page: back, the app's icon, name, tagline and action, and what is known about
// its versions. An app the snapshot no longer knows shows that, with the way back.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell
    property string appId
    // Page state: the screenshot shown full size (none) and the compact form.
    property var openScreenshot: null
    property bool compact: width < 640

    // Read again whenever the snapshot or a download's numbers change.
    readonly property var app: {
        if (!model || !shell)
            return ({})
        model.snapshot
        model.liveProgress
        return shell.app(appId)
    }
    readonly property bool known: app.id !== undefined

    objectName: "appPage-" + appId
    topPadding: 26
    spacing: 22

    header: Item {
        implicitHeight: back.implicitHeight
        implicitWidth: back.implicitWidth
        AbstractButton {
            id: back
            objectName: "appPageBack"
            hoverEnabled: true
            text: L10n.t("action.back")
            Accessible.role: Accessible.Button
            Accessible.name: text
            leftPadding: 4
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            background: Rectangle {
                radius: 7
                color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, back.hovered ? 0.06 : 0)
            }
            contentItem: Row {
                spacing: 2
                SymbolGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    pixelSize: 20
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: back.text
                    color: Theme.accent
                    font: Typography.body
                }
            }
            onClicked: page.shell.back()
        }
    }

    // The mouse's back button goes back too.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: page.shell.back()
    }

    RowLayout {
        visible: page.known
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 22

        GlowingAppIcon {
            app: page.app
            size: page.compact ? 88 : 112
            Layout.preferredWidth: size
            Layout.preferredHeight: size
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            Text {
                Layout.fillWidth: true
                text: page.app.name ?? ""
                wrapMode: Text.Wrap
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: 30
                font.bold: true
                font.letterSpacing: -0.5
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: page.app.tagline ?? ""
                wrapMode: Text.Wrap
                color: Theme.secondaryLabel
                font: Typography.title3
            }
            RowLayout {
                Layout.topMargin: 10
                Layout.fillWidth: true
                spacing: 12
                ActionButton {
                    action: page.app.action ?? Design.action("get")
                    accent: page.app.accent || Design.brand
                    size: "large"
                    onPerformed: page.model.perform(page.app.action, page.app.id)
                }
                Text {
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: true
                    visible: text !== ""
                    elide: Text.ElideRight
                    text: page.app.stateLine ?? ""
                    color: Theme.secondaryLabel
                    font: Typography.callout
                }
            }
        }
    }

    GroupCard {
        visible: page.known
        Layout.fillWidth: true
        Layout.topMargin: 30
        title: L10n.t("app.section.information")

        Repeater {
            model: [
                { key: "app.info.version", value: page.app.installedVersion || page.app.latestVersion || "" },
                { key: "app.info.category", value: page.app.categoryName ?? "" }
            ]
            ColumnLayout {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                visible: modelData.value !== ""
                spacing: 0
                RowDivider {
                    visible: index > 0
                    Layout.fillWidth: true
                    inset: 18
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    Text {
                        Layout.fillWidth: true
                        text: L10n.t(modelData.key)
                        color: Theme.secondaryLabel
                        font: Typography.body
                    }
                    Text {
                        text: modelData.value
                        color: Theme.label
                        font: Typography.body
                    }
                }
            }
        }
    }

    EmptyStateView {
        visible: !page.known
        Layout.fillWidth: true
        Layout.topMargin: 30
        symbol: "exclamationmark.triangle.fill"
        title: L10n.t("error.unknownApp")
    }
}
