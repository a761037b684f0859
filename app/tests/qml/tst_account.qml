// The Account screen over the fake engine and a held sign-in: which state shows, the
// sign-out confirmation, the failure of a sign-in, and names shown as written.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 820
    height: 600

    Component {
        id: fixtureComponent
        SettingsFixture {}
    }
    Component {
        id: screenComponent
        AccountScreen {
            anchors.fill: parent
        }
    }
    Component {
        id: markupComponent
        Text {
            text: "<b>A</b>"
            font.family: Typography.title2.family
            font.pixelSize: Typography.title2.pixelSize
            font.bold: true
        }
    }

    TestCase {
        name: "Account"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const inside = item.data || []
            for (let i = 0; i < inside.length; ++i) {
                const found = find(inside[i], name)
                if (found)
                    return found
            }
            return item.contentItem ? find(item.contentItem, name) : null
        }

        function make(snapshot) {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.load(JSON.stringify(snapshot))
            const screen = createTemporaryObject(screenComponent, root, { model: fixture.model })
            waitForRendering(screen)
            return { fixture: fixture, screen: screen }
        }

        function accountChanges(fixture) {
            return fixture.commands().filter(c => c === "accountChanged").length
        }

        function test_signOutAsksFirst() {
            const rig = make({ account: { id: "u1", name: "Demo User", email: "demo@example.org" } })
            verify(find(rig.screen, "signedInAccount"))
            compare(find(rig.screen, "accountName").text, "Demo User")
            compare(find(rig.screen, "accountName").Accessible.name, "Demo User")
            const dialog = find(rig.screen, "signOutDialog")

            mouseClick(find(rig.screen, "accountSignOut"))
            tryCompare(dialog, "opened", true)
            mouseClick(find(dialog.footer, "signOutCancel"))
            tryCompare(dialog, "visible", false)
            verify(find(rig.screen, "signedInAccount"))
            compare(accountChanges(rig.fixture), 0)

            mouseClick(find(rig.screen, "accountSignOut"))
            tryCompare(dialog, "opened", true)
            mouseClick(find(dialog.footer, "signOutConfirm"))
            tryCompare(dialog, "visible", false)
            tryVerify(() => accountChanges(rig.fixture) === 1)
        }

        function test_theStateFollowsTheSnapshotThenTheSession() {
            const rig = make({})
            verify(find(rig.screen, "signedOutAccount"))
            rig.fixture.setSession(true)
            tryVerify(() => find(rig.screen, "accountWaiting") !== null)
            rig.fixture.load(JSON.stringify({ account: { id: "u1", name: "Ada" } }))
            verify(find(rig.screen, "signedInAccount"))
            // An account in the snapshot wins without a session too.
            rig.fixture.setSession(false)
            tryVerify(() => find(rig.screen, "signedInAccount") !== null)
            verify(!find(rig.screen, "accountWaiting"))
        }

        function test_onlyAFailedSignInSaysSo() {
            const rig = make({ apps: [
                { id: "a", name: "A", listed: true }, { id: "b", name: "B", listed: false },
                { id: "c", name: "C", listed: true }, { id: "d", name: "D", listed: true },
                { id: "e", name: "E", listed: true }, { id: "f", name: "F", listed: true } ] })
            const failed = find(rig.screen, "accountSignInFailed")
            compare(failed.visible, false)
            // The first four listed apps, in snapshot order.
            const icons = find(rig.screen, "emptyIcons")
            compare(icons.count, 4)
            compare(icons.itemAt(3).name, "E")

            mouseClick(find(rig.screen, "accountSignIn"))
            compare(failed.visible, false)
            rig.fixture.failSignIn()
            tryCompare(find(rig.screen, "accountSignInFailed"), "visible", true)
            compare(find(rig.screen, "accountSignInFailed").text, "Sign-in didn't finish.")
        }

        function test_namesShowAsWritten() {
            const rig = make({ account: { id: "u1", name: "<b>A</b>", email: "<i>e</i>@x.org" } })
            const name = find(rig.screen, "accountName")
            compare(name.textFormat, Text.PlainText)
            // Read as markup it would be one letter wide.
            const marked = createTemporaryObject(markupComponent, root)
            verify(name.contentWidth > 3 * marked.contentWidth, name.contentWidth + " " + marked.contentWidth)
            const email = find(rig.screen, "accountEmail")
            compare(email.getText(0, email.length), "<i>e</i>@x.org")
        }
    }
}
