// The round "more" button that opens an app's menu under it.
import QtQuick
import Zembrot.Pello

Item {
    id: more

    property var app: ({})
    property var pello: null

    readonly property color base: Cards.paletteBase(app.accent ?? "")

    implicitWidth: 36
    implicitHeight: 36
    width: 36
    height: 36

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: L10n.f("a11y.moreActions", [app.name ?? ""])
    Accessible.onPressAction: open()
    activeFocusOnTab: true
    Keys.onSpacePressed: open()

    function open() {
        menu.show(more, 0, more.height + 4)
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(more.base.r, more.base.g, more.base.b, 0.13)
    }
    Text {
        anchors.centerIn: parent
        text: Design.symbol("ellipsis").text ?? ""
        font.family: Design.symbol("ellipsis").family ?? ""
        font.pixelSize: 18
        font.weight: Font.Bold
        color: Cards.paletteSymbol(more.app.accent ?? "", Theme.dark)
    }
    TapHandler {
        onTapped: more.open()
    }
    FocusRing {
        shapeRadius: width / 2
    }
    AppMenu {
        id: menu
        objectName: "appMenu"
        pello: more.pello
        appId: more.app.id ?? ""
    }
}
