// The main window: the first-run flow until the welcome is done, then the split view of
// sections and app pages; the sign-in sheet over either. The window's rules live in
// WindowShell and the model; this file only places them.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

ApplicationWindow {
    id: window

    required property PelloModel pello
    readonly property alias shell: shell

    width: 1060
    height: 720
    minimumWidth: 780
    minimumHeight: 540
    visible: true
    title: L10n.t("app.name")
    color: Theme.canvas
    font.family: Typography.family
    font.pixelSize: 13
    // The whole window takes the accent for selections and controls.
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.window: Theme.canvas
    palette.windowText: Theme.label
    palette.text: Theme.label
    palette.buttonText: Theme.label

    menuBar: CommandMenuBar {
        model: window.pello
    }

    WindowShell {
        id: shell
        model: window.pello
    }

    CommandShortcuts {
        model: window.pello
    }

    Loader {
        id: root
        objectName: "windowRoot"
        anchors.fill: parent
        sourceComponent: shell.showsOnboarding ? onboarding : splitView
    }

    Component {
        id: onboarding
        OnboardingView {
            model: window.pello
        }
    }
    Component {
        id: splitView
        MainSplitView {
            model: window.pello
            shell: window.shell
        }
    }

    SignInWaitingSheet {
        shell: window.shell
    }
}
