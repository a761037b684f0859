// The Apps tab: per-app overrides of automatic updates and beta versions for every app the
// manager can update, by name. Sections keep their identity by app id across refreshes.
// As tall as its list, up to 520; a longer list scrolls.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: page

    required property PelloModel model
    required property SettingsShell shell

    readonly property alias count: sections.count
    readonly property alias flickable: flickable

    objectName: "appsSettings"
    implicitWidth: 492
    // No empty band under a short list, nor under the line that says there is none.
    implicitHeight: Math.min(520, column.implicitHeight)
    Layout.preferredHeight: implicitHeight
    Layout.maximumHeight: 620

    AppListModel {
        id: list
        apps: page.shell.apps
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        FollowsFocus {
            flickable: flickable
        }

        ColumnLayout {
            id: column
            width: flickable.width
            spacing: 18

            FormSection {
                objectName: "appsEmpty"
                visible: list.count === 0

                FormRow {
                    divided: false
                    Text {
                        Layout.fillWidth: true
                        text: L10n.t("settings.apps.empty")
                        wrapMode: Text.Wrap
                        color: Theme.secondaryLabel
                        font: Typography.body
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            Text {
                objectName: "appsDetail"
                visible: list.count > 0
                Layout.fillWidth: true
                Layout.leftMargin: 4
                text: L10n.t("settings.apps.detail")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.secondaryLabel
                font: Typography.callout
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                id: sections
                model: list
                delegate: AppOverrideSection {
                    required property var model
                    objectName: "appSection-" + model.id
                    app: model.app
                    pello: page.model
                    betaDisabled: page.shell.betaDisabled
                }
            }
        }
    }
}
