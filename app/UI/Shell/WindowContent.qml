// What the main window shows: the first-run flow until the welcome is done, then the
// split view of sections and app pages; the sign-in sheet over either; the menu bar the
// window takes from here; the application's keys.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Item {
    id: content

    property PelloModel model
    property WindowShell shell
    readonly property CommandMenuBar menuBar: CommandMenuBar {
        model: content.model
    }

    CommandShortcuts {
        model: content.model
    }

    Loader {
        id: root
        objectName: "windowRoot"
        anchors.fill: parent
        sourceComponent: content.shell.showsOnboarding ? onboarding : splitView
    }

    Component {
        id: onboarding
        OnboardingView {
            model: content.model
        }
    }
    Component {
        id: splitView
        MainSplitView {
            model: content.model
            shell: content.shell
        }
    }

    SignInWaitingSheet {
        shell: content.shell
    }
}
