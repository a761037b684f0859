// Where Zembrot lives: in the menu bar or out of sight, two cards read from and written to
// the flow's host. Without a host the menu bar reads as chosen and clicks change nothing.
// The cards stand in the middle of whatever room the step gives the picture.
import QtQuick
import Zembrot.Pello

Item {
    id: choice

    required property Onboarding onboarding

    readonly property bool menuBar: onboarding ? onboarding.showsInMenuBar : true

    implicitWidth: cards.implicitWidth
    implicitHeight: cards.implicitHeight

    Row {
        id: cards
        anchors.centerIn: parent
        spacing: 16

        ChoiceCard {
            objectName: "placeMenuBar"
            text: L10n.t("onboarding.place.menuBar")
            detail: L10n.t("onboarding.place.menuBarDetail")
            selected: choice.menuBar
            picture: Item {
                MiniMenuBar {
                    anchors.centerIn: parent
                    showsGlyph: true
                }
            }
            onClicked: if (choice.onboarding) choice.onboarding.showsInMenuBar = true
        }
        ChoiceCard {
            objectName: "placeHidden"
            text: L10n.t("onboarding.place.hidden")
            detail: L10n.t("onboarding.place.hiddenDetail")
            selected: !choice.menuBar
            picture: Item {
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    MiniMenuBar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        showsGlyph: false
                    }
                    // A sketch of finding Zembrot by its name.
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: search.implicitWidth + 20
                        height: search.implicitHeight + 10
                        MaterialFill {
                            anchors.fill: parent
                            radius: height / 2
                        }
                        Row {
                            id: search
                            anchors.centerIn: parent
                            spacing: 6
                            SymbolGlyph {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "magnifyingglass"
                                pixelSize: 13
                                color: Theme.secondaryLabel
                            }
                            ZembrotMark {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 16
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.t("app.name")
                                color: Theme.label
                                font: Typography.callout
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
            onClicked: if (choice.onboarding) choice.onboarding.showsInMenuBar = false
        }
    }
}
